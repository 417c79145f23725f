/*
 * Drives a real MainWindow through a test with nobody at the keyboard. Dialogs the window runs
 * arrive at DialogAnswers, whose queues a test fills beforehand and whose lists it reads
 * afterwards. Folders and paths are opened through the window's own calls and then waited on,
 * since listing may go on after the call returns. The other helpers reset shared state, compare
 * pictures and make input events.
 */
#include "viewer_fixture.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "map/map_settings.h"
#include "player/player.h"
#include "settings/config_window.h"
#include "app/startup.h"
#include "viewer/folder_chooser.h"
#include "viewer/folder_fill.h"
#include "viewer/main_window.h"
#include "widgets/widget_progress_a.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QImage>
#include <QPrintDialog>
#include <QtTest>

// The dialog's type picks the branch, and the int returned serves as the dialog's result. A type
// without a branch is rejected.
int DialogAnswers::operator()(QDialog& dialog)
{
    asked << QString::fromLatin1(dialog.metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        messages << box->windowTitle() + QLatin1Char('|') + box->text();
        // Nothing is replaced unless a test says so.
        if (box->standardButtons() & QMessageBox::No)
            return replies.isEmpty() ? int(QMessageBox::No) : replies.takeFirst();
        return QMessageBox::Ok;
    }
    if (auto* chooser = qobject_cast<ClipFolderDialog*>(&dialog))
        return folder ? folder(*chooser) : QDialog::Rejected;
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
        fileDialogFolders << files->directory().absolutePath();
        fileDialogFilters << files->nameFilters().join(QLatin1String(";;"));
        // Taken before the name, so a cancelled file dialog uses up a filter too.
        if (!nameFilters.isEmpty())
            files->selectNameFilter(nameFilters.takeFirst());
        const QString name = fileNames.isEmpty() ? QString() : fileNames.takeFirst();
        if (name.isEmpty())
            return QDialog::Rejected;
        files->selectFile(name);
        return QDialog::Accepted;
    }
    if (auto* printDialog = qobject_cast<QPrintDialog*>(&dialog)) {
        if (!print)
            return QDialog::Rejected;
        print(*printDialog->printer());
        return QDialog::Accepted;
    }
    if (auto* config = qobject_cast<ConfigWindow*>(&dialog))
        return settings ? settings(*config) : QDialog::Rejected;
    return QDialog::Rejected;
}

namespace {
void waitListed(MainWindow& window)
{
    // A timeout warns and goes on; it does not fail the test by itself.
    if (!QTest::qWaitFor([&window] { return !window.folderFill()->isBusy(); }, 20000))
        qWarning("the folder's clips were not listed within 20 s");
}
}

void listFolder(MainWindow& window, const QString& path)
{
    window.openFolder(path);
    waitListed(window);
}

void listPaths(MainWindow& window, const OpenRequest& request)
{
    window.openPaths(request);
    waitListed(window);
}

std::unique_ptr<MainWindow> activeViewerWindow(DialogAnswers& answers)
{
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    // The runner holds answers by reference, so answers must outlive the window. It is set before
    // show() to cover dialogs opened while the window comes up.
    w->setDialogRunner([&answers](QDialog& d) { return answers(d); });
    w->move(40, 30);
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        return nullptr;
    return w;
}

double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // A real mean is at most 255, so 1e9 fails a check against an upper limit.
    if (x.size() != y.size() || x.isNull())
        return 1e9;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

void keepMapOffline()
{
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
}

std::unique_ptr<FakeDrives> freshViewerState()
{
    auto drives = std::make_unique<FakeDrives>();
    drives->install();
    setCurrentLanguage(QStringLiteral("en"));
    Player::setChannelCount(0);
    return drives;
}

int frameNumber(const QImage& image)
{
    if (image.isNull())
        return -1;
    // Undoes the stretch of luma 16..235 to 0..255. Frame 10 has luma 46, shown as red 35, and 35
    // * 219 / 255 / 3 = 10.02 rounds to 10.
    return qRound(qRed(image.pixel(image.width() / 2, image.height() / 2)) * 219.0 / 255.0 / 3.0);
}

void clickBar(WidgetProgressA* panel, qint64 ms)
{
    // With width 642 and maximum 180000, 90000 ms gives 2 + 90000 * 628 / 180000 = 316. The
    // maximum is the divisor, so the range must be set first.
    const int x = int(2 + ms * (panel->width() - 14) / panel->rangeMaximum());
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
}

void pressKey(int key)
{
    QWidget* focus = QApplication::focusWidget();
    // On failure this returns from pressKey alone; the calling test runs on.
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key(key & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
}
