// Main window: snapshot to an image file and printing of the current frame.

#include "viewer/main_window.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "viewer/incident_moment.h"
#include "viewer/snapshot_layout.h"
#include "viewer/snapshot_gps.h"
#include "viewer/snapshot_saver.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
const char kSnapshotFolderKey[] = "storage/lastsnapshotfolder";

// Where the last snapshot went; the user's pictures folder at first.
QString snapshotFolder()
{
    QString folder;
    if (readPreference(QLatin1String(kSnapshotFolderKey), folder) && !folder.isEmpty() && QDir(folder).exists())
        return folder;
    folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}
} // namespace

bool MainWindow::getSnap(QImage* snap)
{
    if (!player) {
        warn(QStringLiteral("QB731 Viewer"), QStringLiteral("Play first"));
        return false;
    }
    // Every camera of the clip, a third and fourth too.
    const int channels = qMin(Player::channelCount(), int(Player::Channels));
    bool any = false;
    for (int channel = 0; channel < channels; ++channel) {
        if (const Frame* frame = player->picture(channel, true))
            snap[channel] = *frame;
        any = any || !snap[channel].isNull();
    }
    return any;
}

void MainWindow::pauseForDialog()
{
    session->player()->pause();
    showHalted();
}

void MainWindow::OnSlotssnapshot()
{
    pauseForDialog();
    QImage snap[Player::Channels];
    if (!getSnap(snap))
        return;

    const QString suggested = QStringLiteral("QB731")
        + QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMddhhmmss.jpg"));
    const QString both = QStringLiteral("Image Files (*.png *.jpg)");
    const QString jpeg = extraText(ExtraText::SnapshotFilterJpeg);
    const QString png = extraText(ExtraText::SnapshotFilterPng);
    const QString start = QDir(snapshotFolder()).filePath(suggested);
    QFileDialog dialog(this, QStringLiteral("QB731 Save File"), start, QStringList{both, jpeg, png}.join(QLatin1String(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The saver asks, once for all the files the name stands for.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(start);
    QString name = runDialog(dialog) == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    // A name typed without an extension takes the chosen filter's (JPEG, as
    // the suggestion, for the filter of both).
    if (!QFileInfo(name).fileName().isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += dialog.selectedNameFilter() == png ? QLatin1String(".png") : QLatin1String(".jpg");
    // The dialog answers with a full path; the typed name is what must carry
    // more than an extension.
    if (QFileInfo(name).fileName().size() <= 4) {
        warn(QStringLiteral("QB731"), QStringLiteral("Save File Cancelled"));
        return;
    }
    // Asks before replacing any of the files, the extension added above and
    // the other cameras' pictures included, and says why one could not be written.
    if (!SnapshotSaver(this, dialogRunner).save(name, snap, qMin(Player::channelCount(), int(Player::Channels)),
                                                snapshotGpsNow(session->player(), *panel)))
        return;
    writePreference(QLatin1String(kSnapshotFolderKey), QFileInfo(name).absolutePath());
}

void MainWindow::OnSlotsprint()
{
    pauseForDialog();
    QImage snap[Player::Channels];
    if (!getSnap(snap))
        return;

    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, this);
    // The dialog's own options tab offers the incident report sheet; the
    // bare frame stays the default.
    auto* options = new QWidget;
    options->setWindowTitle(extraText(ExtraText::PrintOptions));
    auto* reportSheet = new QCheckBox(extraText(ExtraText::PrintReportSheet), options);
    reportSheet->setObjectName(QStringLiteral("reportSheet"));
    (new QVBoxLayout(options))->addWidget(reportSheet);
    dialog.setOptionTabs({options});
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    if (reportSheet->isChecked()) {
        QPainter painter;
        if (!painter.begin(&printer))
            return;
        IncidentReport::paint(painter, QRectF(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size()),
                              incidentReportNow(session->player(), *panel, *mapView));
        painter.end();
        return;
    }

    // Painting starts at the printable area's corner, so the page is placed
    // in those coordinates.
    const QRect page(QPoint(0, 0), printer.pageRect(QPrinter::DevicePixel).toRect().size());
    const int channels = qMin(Player::channelCount(), int(Player::Channels));
    QSize sizes[Player::Channels];
    for (int c = 0; c < channels; ++c)
        sizes[c] = snap[c].size();
    const QVector<QRect> placements = printPlacements(page, sizes, channels);
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    for (int c = 0; c < placements.size(); ++c) {
        if (!snap[c].isNull())
            painter.drawImage(placements[c], snap[c]);
    }
    painter.end();
}
