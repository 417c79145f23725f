#pragma once

// What the viewer tests share: clip folders made from the test clips, and a
// dialog runner that answers every dialog the window opens.

#include "fixtures/drives/fake_drives.h"
#include "player/clip_paths.h"
#include "fixtures/telemetry/telemetry_writer.h"

#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QPaintEvent>
#include <QPrinter>
#include <QRegion>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

struct OpenRequest;
class ConfigWindow;
class ClipFolderDialog;
class MainWindow;
class QImage;
class WidgetProgressA;

// A folder of camera-named copies of the test clips.
class ClipFolderFixture {
public:
    // sources: test clip names; each becomes REC_2013_03_25_14_05_0<i>.<ext>.
    explicit ClipFolderFixture(const QStringList& sources = {})
    {
        for (const QString& s : sources)
            add(s);
    }
    QString add(const QString& source, const QByteArray& appended = QByteArray())
    {
        const QString ext = source.section(QLatin1Char('.'), -1);
        const QString name = QStringLiteral("REC_2013_03_25_14_05_%1.%2").arg(count++, 2, 10, QLatin1Char('0')).arg(ext);
        const QString target = dir.filePath(name);
        QFile::copy(clipPath(source), target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        if (!appended.isEmpty())
            TelemetryWriter::appendToFile(target, appended);
        return target;
    }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    int count = 0;
};

// Answers the window's dialogs: message boxes are recorded ("title|text")
// and a question takes the next queued reply (none: No),
// file dialogs take the next queued name (an empty one cancels) and filter, the print
// dialog sets up its printer through `print` (none cancels), the settings
// window and the folder dialog go to their handlers (none cancels).
struct DialogAnswers {
    QStringList asked; // the class of every dialog run, in order
    QStringList messages;
    QList<int> replies;            // buttons for the questions, in order
    QStringList fileNames;
    QStringList nameFilters;      // the filter each file dialog takes (none: its first)
    QStringList fileDialogFolders; // the folder each file dialog started in
    QStringList fileDialogFilters; // its name filters, joined by ";;"
    std::function<void(QPrinter&)> print;
    std::function<int(ConfigWindow&)> settings;
    std::function<int(ClipFolderDialog&)> folder;

    int operator()(QDialog& dialog);
};

// Opens a folder as the folder button does, or paths as the command line
// does, and waits until the scan's clips are listed.
void listFolder(MainWindow& window, const QString& path);
void listPaths(MainWindow& window, const OpenRequest& request);

// A shown viewer window whose dialogs go to `answers`, activated so that a
// key sent to the focused widget reaches its shortcuts; null when the window
// would not become active.
std::unique_ptr<MainWindow> activeViewerWindow(DialogAnswers& answers);

// The map asks a closed local port, so no tile traffic leaves the machine.
void keepMapOffline();

// A viewer test's clean start: fake drives installed with no removable drive
// until the test adds one, English texts, and no channel count left behind
// by an earlier clip.
std::unique_ptr<FakeDrives> freshViewerState();

// The frame of frame_numbers.mp4 (luma 16 + 3n) a picture shows; -1 for none.
int frameNumber(const QImage& image);

// Releases the left button on the panel's progress bar where it names `ms`
// of its range, as the user's click seeks.
void clickBar(WidgetProgressA* panel, qint64 ms);

// A key pressed on whatever widget holds the focus, as the user's key goes;
// modifiers may come with it (Qt::CTRL | Qt::Key_S).
void pressKey(int key);

// Mean absolute difference per channel of two pictures of the same size
// (a very large value for pictures of different sizes).
double meanDifference(const QImage& a, const QImage& b);

// The areas a widget is asked to paint, in order.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    QVector<QRegion> areas;
    QRegion all() const
    {
        QRegion r;
        for (const QRegion& a : areas)
            r += a;
        return r;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            areas.append(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};
