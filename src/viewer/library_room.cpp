/*
 * Ties the import job, the library window, the map and the clip list together. An import reports
 * through onProgress() and onFinished(), which write to one progress line that is made on first
 * need and hidden some time after the end. Map clicks and map movements are passed on to the
 * library window once it exists. Results travel the other way: the window asks for playback, and
 * playAsList() swaps the clip list and signals the viewer to start.
 */
#include "viewer/library_room.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "library/import_job.h"
#include "library/library_settings.h"
#include "library/progress_text.h"
#include "map/map_view.h"
#include "player/playback_session.h"
#include "viewer/library_view.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Above the card note (two rows when it offers an import), over the foot of the clip list.
constexpr QRect kProgressRect(681, 556, 318, 24);

const char kProgressStyle[] =
    "QFrame#libraryProgress { background: rgb(30,38,46); border-top: 1px solid rgb(62,72,82); }"
    "QLabel { color: rgb(220,220,220); font-family: \"Segoe UI\", Arial, \"Noto Sans\", \"Noto Sans CJK KR\";"
    " font-size: 8pt; }"
    "QPushButton { color: rgb(220,220,220); background: rgb(62,62,59); border: 1px solid rgb(90,90,86);"
    " padding: 1px 6px; font-size: 8pt; }";

} // namespace

// The stored database is taken only when neither argument is given. A folder given without a
// database passes the empty database name on, so the stored database is not paired with a folder
// it may not belong to.
LibraryRoom::LibraryRoom(QWidget* window, PlaybackSession* session, MyListWidget* list, MapView* map,
                         const QString& libraryFolder, const QString& database)
    : QObject(window)
    , window(window)
    , session(session)
    , list(list)
    , map(map)
    , folder(libraryFolder.isEmpty() ? storedLibraryFolder() : libraryFolder)
    , database(libraryFolder.isEmpty() && database.isEmpty() ? storedLibraryDatabase() : database)
    , job(new ImportJob(this))
    , hideLater(new QTimer(this))
{
    hideLater->setSingleShot(true);
    hideLater->setInterval(10000);
    // The line stays if an import is running when the time is up, since its progress and its
    // cancel button are still needed.
    connect(hideLater, &QTimer::timeout, this, [this] {
        if (frame && !isImporting())
            frame->hide();
    });
    connect(job, &ImportJob::progressed, this, &LibraryRoom::onProgress);
    connect(job, &ImportJob::finished, this, &LibraryRoom::onFinished);
    // A click on the map picks the place of a search around a point.
    connect(map, &MapView::placeClicked, this, [this](double lat, double lon) {
        // Clicks count only while the library window is on screen; otherwise they would change a
        // search the user can't see.
        if (libraryView && libraryView->isVisible())
            libraryView->setPlace(lat, lon);
    });
    connect(map, &MapView::visibleAreaChanged, this, [this] {
        const MapView::Area a = this->map->visibleArea();
        // Unlike clicks, the area is passed on to a hidden window too. An empty area is dropped,
        // so the last usable one stays in force.
        if (libraryView && !a.isEmpty())
            libraryView->setVisibleArea(a.south, a.west, a.north, a.east);
    });
}

LibraryRoom::~LibraryRoom()
{
    // The window is created without a parent, so no other object deletes it. If it was never
    // opened, the pointer is null and the delete does nothing.
    delete libraryView;
}

bool LibraryRoom::isImporting() const
{
    return job->isRunning();
}

bool LibraryRoom::importFrom(const QString& source)
{
    // A refused start leaves the line and the timer as they are, because they belong to the import
    // already running.
    if (!job->start(source, folder, database))
        return false;
    hideLater->stop();
    // Shows zeros until the first report comes. The values must keep the order used in
    // onProgress(), as both fill the same text.
    showProgress(extraText(ExtraText::LibraryImporting).arg(0).arg(0).arg(QStringLiteral("0 B"), QStringLiteral("0 B"),
                                                                          QStringLiteral("0 B"), QStringLiteral("…")),
                 true);
    return true;
}

void LibraryRoom::cancelImport()
{
    job->cancel();
}

QString LibraryRoom::progressText() const
{
    return text ? text->text() : QString();
}

void LibraryRoom::showProgress(const QString& line, bool cancellable)
{
    // Made once and reused by later imports. The frame is a child of the window, which deletes it,
    // and its place is fixed in the window's coordinates.
    if (!frame) {
        frame = new QFrame(window);
        frame->setObjectName(QStringLiteral("libraryProgress"));
        frame->setStyleSheet(QLatin1String(kProgressStyle));
        frame->setGeometry(kProgressRect);
        frame->setContextMenuPolicy(Qt::NoContextMenu);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(6, 1, 3, 1);
        text = new QLabel(frame);
        text->setObjectName(QStringLiteral("libraryProgressText"));
        cancel = new QPushButton(extraText(ExtraText::LibraryCancel), frame);
        cancel->setObjectName(QStringLiteral("libraryCancel"));
        // Clicking the button leaves the keyboard focus where it was.
        cancel->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(text, 1);
        layout->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, this, &LibraryRoom::cancelImport);
    }
    text->setText(line);
    // The line has a fixed width, so the tooltip gives the whole text when the label cuts it off.
    text->setToolTip(line);
    cancel->setVisible(cancellable);
    frame->show();
    frame->raise();
}

void LibraryRoom::onProgress(const ImportProgress& p)
{
    // A negative time means that no estimate exists yet, and an ellipsis stands in for it.
    // Otherwise 125000 ms gives 2 minutes and 5 seconds, padded to "2:05".
    const QString left = p.msLeft < 0 ? QStringLiteral("…")
                                      : QStringLiteral("%1:%2").arg(p.msLeft / 60000).arg(p.msLeft / 1000 % 60, 2, 10, QLatin1Char('0'));
    showProgress(extraText(ExtraText::LibraryImporting)
                     .arg(p.filesDone)
                     .arg(p.filesTotal)
                     .arg(byteAmountText(p.bytesDone), byteAmountText(p.bytesTotal),
                          byteAmountText(qint64(p.bytesPerSecond)), left),
                 true);
}

QString LibraryRoom::stopText(ImportStop stop)
{
    switch (stop) {
    case ImportStop::Completed: return QString();
    case ImportStop::Cancelled: return extraText(ExtraText::LibraryStopCancelled);
    case ImportStop::SourceGone: return extraText(ExtraText::LibraryStopCardGone);
    case ImportStop::DiskFull: return extraText(ExtraText::LibraryStopDiskFull);
    case ImportStop::ReadError: return extraText(ExtraText::LibraryStopReadError);
    case ImportStop::WriteError: return extraText(ExtraText::LibraryStopWriteError);
    case ImportStop::VerifyFailed: return extraText(ExtraText::LibraryStopVerify);
    case ImportStop::IndexError: return extraText(ExtraText::LibraryStopIndex);
    }
    return QString();
}

void LibraryRoom::onFinished(const ImportResult& r)
{
    // Stored before the signal at the end, so a listener that calls lastResult() gets this import
    // and not the one before.
    last = r;
    if (r.stop == ImportStop::Completed)
        showProgress(extraText(ExtraText::LibraryImportDone).arg(r.copied).arg(r.alreadyThere + r.duplicates), false);
    else
        showProgress(extraText(ExtraText::LibraryImportStopped).arg(stopText(r.stop)), false);
    hideLater->start();
    if (libraryView)
        libraryView->refreshTrips();
    emit importFinished(r);
}

void LibraryRoom::showView()
{
    if (!libraryView) {
        libraryView = new LibraryView(folder, database);
        connect(libraryView, &LibraryView::playRequested, this, &LibraryRoom::playAsList);
        connect(libraryView, &LibraryView::placeShown, map, &MapView::showSearchPlace);
    }
    // Area changes from before the window existed were not passed on, so the present one is
    // fetched on each opening.
    const MapView::Area a = map->visibleArea();
    if (!a.isEmpty())
        libraryView->setVisibleArea(a.south, a.west, a.north, a.east);
    libraryView->refreshTrips();
    libraryView->show();
    libraryView->raise();
    libraryView->activateWindow();
}

// The order matters: listeners stop playback first, then the session is closed, and only then is
// the list replaced. The list's own signals are blocked meanwhile, so its listeners don't react to
// a half-filled list. With no paths the list ends up empty and listFilled() is not sent.
void LibraryRoom::playAsList(const QStringList& paths)
{
    emit stopRequested();
    session->close();
    list->blockSignals(true);
    list->clear();
    for (const QString& p : paths)
        list->appendClip(ClipStore::make(QFileInfo(p)));
    list->blockSignals(false);
    if (list->count() > 0)
        emit listFilled();
}
