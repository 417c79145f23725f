// Main window: the camera's cards as they come and go. The panel's model, the
// offer of a new card's clips, and a clean stop when a card is taken out.

#include "viewer/main_window.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/my_list_widget.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "settings/camera_card.h"
#include "settings/card_watcher.h"
#include "telemetry/widget_progress_a.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// One line at the foot of the clip list, inside its frame.
constexpr QRect kCardNoteRect(681, 604, 318, 24);

const char kCardNoteStyle[] =
    "QFrame#cardNote { background: rgb(38,38,36); border-top: 1px solid rgb(62,62,59); }"
    "QLabel { color: rgb(220,220,220); font-family: \"Segoe UI\", Arial, \"Noto Sans\", \"Noto Sans CJK KR\";"
    " font-size: 9pt; }"
    "QPushButton { color: rgb(220,220,220); background: rgb(62,62,59); border: 1px solid rgb(90,90,86);"
    " padding: 1px 8px; font-size: 9pt; }"
    "QPushButton:hover { background: rgb(82,82,78); }";

// The root gets a closing slash before the comparison, so a card at /media/cam does not claim
// /media/cam2/a.mp4. The root itself without a slash does not match either, which is why callers
// that test a folder add one to its path. The match is case-sensitive.
bool onCard(const QString& path, const QString& root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

void MainWindow::watchCards()
{
    // Created before showCameraModel runs, because that reads the drive list from this watcher.
    // The window is its parent and deletes it.
    cardWatcher = new CardWatcher(this);
    connect(cardWatcher, &CardWatcher::drivesChanged, this, &MainWindow::onDrivesChanged);
    showCameraModel();
}

void MainWindow::showCameraModel()
{
    // The model of the camera card there is, none once it is taken out.
    const QList<RemovableDrive>& drives = cardWatcher->drives();
    const int card = findCameraCard(drives, CardUse::ModelText);
    panel->setModelText(card >= 0 ? cameraModelText(drives[card].root) : QString());
}

// Removed cards are handled before added ones. All notices share one note, so when a card is
// swapped in a single change, the new card's offer replaces the message about stopped clips. With
// several new cards, the last one that has clips keeps the note.
void MainWindow::onDrivesChanged(const QList<RemovableDrive>& added, const QList<RemovableDrive>& removed)
{
    for (const RemovableDrive& d : removed) {
        // The added slash lets an offered folder that is the card's root count as on the card. The
        // stale offer is hidden first, since the next call may put up a note of its own.
        if (!offeredFolder.isEmpty() && onCard(offeredFolder + QLatin1Char('/'), d.root))
            hideCardNote();
        stopClipsOfRemovedCard(d.root);
    }
    for (const RemovableDrive& d : added) {
        if (!hasVersionFile(d.root))
            continue;
        const QString clips = cameraClipFolder(d.root);
        if (!clips.isEmpty())
            showCardNote(extraText(ExtraText::CardNewCameraCard).arg(d.volumeLabel.isEmpty() ? d.root : d.volumeLabel),
                         clips);
    }
    showCameraModel();
}

void MainWindow::stopClipsOfRemovedCard(const QString& root)
{
    // Stopped and closed before the pipeline runs into the missing file, and
    // the card's rows go, so none is chosen only to fail.
    bool stopped = false;
    if (player && player->clip() && onCard(player->clip()->fileInfo().absoluteFilePath(), root)) {
        // The player lets go of the clip before the loop below deletes its row.
        OnSlotsstop();
        session->close();
        showNoClip();
        stopped = true;
    }
    // Looked up before any row is taken, because the list moves its current row when that row
    // goes. Signals are blocked for the same reason: a neighbour becoming current would be
    // announced as if the user had chosen it.
    const Clip* chosen = clipList->clipAt(clipList->currentRow());
    const bool chosenGoes = chosen && onCard(chosen->fileInfo().absoluteFilePath(), root);
    clipList->blockSignals(true);
    // Runs from the bottom up so that taking a row shifts only rows already checked: with five
    // rows, taking row 3 moves row 4 into its place, and the loop goes on at row 2.
    for (int row = clipList->count() - 1; row >= 0; --row) {
        const Clip* clip = clipList->clipAt(row);
        if (clip && onCard(clip->fileInfo().absoluteFilePath(), root)) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete clipList->takeItem(row);
            stopped = true;
        }
    }
    // The highlight went with its row: it must not rest on another one that
    // is not playing.
    if (chosenGoes)
        clipList->setCurrentRow(-1);
    clipList->blockSignals(false);
    // Other code tests this pointer to learn whether a folder is open, so it is nulled after the
    // delete. Closing a folder alone does not set the stopped flag: if no row or playing clip was
    // on the card, no note appears.
    if (folder && onCard(folder->path() + QLatin1Char('/'), root)) {
        delete folder;
        folder = nullptr;
        folderLabel->clear();
    }
    if (!stopped)
        return;
    // Clips from other places may still be listed, and then the controls stay usable.
    if (clipList->count() == 0)
        setControlsEnabled(false);
    showCardNote(extraText(ExtraText::CardClipsStopped), QString());
}

// Builds the note on first use and refills it afterwards. An empty folder means a plain message:
// the button is hidden and any earlier offer is forgotten.
void MainWindow::showCardNote(const QString& text, const QString& folderToOffer)
{
    if (!cardNote) {
        cardNote = new QFrame(this);
        cardNote->setObjectName(QStringLiteral("cardNote"));
        cardNote->setStyleSheet(QLatin1String(kCardNoteStyle));
        cardNote->setGeometry(kCardNoteRect);
        cardNote->setContextMenuPolicy(Qt::NoContextMenu);
        auto* layout = new QHBoxLayout(cardNote);
        layout->setContentsMargins(6, 1, 3, 1);
        cardNoteText = new QLabel(cardNote);
        cardNoteText->setObjectName(QStringLiteral("cardNoteText"));
        cardNoteText->setContextMenuPolicy(Qt::NoContextMenu);
        cardNoteOpen = new QPushButton(cardNote);
        cardNoteOpen->setObjectName(QStringLiteral("cardNoteOpen"));
        cardNoteOpen->setCursor(Qt::PointingHandCursor);
        cardNoteOpen->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(cardNoteText, 1);
        layout->addWidget(cardNoteOpen);
        connect(cardNoteOpen, &QPushButton::clicked, this, [this] {
            // Copied first, because hideCardNote clears offeredFolder and openFolder would
            // otherwise receive an empty path.
            const QString folderPath = offeredFolder;
            hideCardNote();
            openFolder(folderPath);
        });
    }
    offeredFolder = folderToOffer;
    // The text gets at most 318 - 90 = 228 pixels and is cut in the middle, so its beginning and
    // end stay readable.
    cardNoteText->setText(cardNoteText->fontMetrics().elidedText(text, Qt::ElideMiddle, kCardNoteRect.width() - 90));
    cardNoteText->setToolTip(folderToOffer.isEmpty() ? QString() : folderToOffer);
    cardNoteOpen->setText(extraText(ExtraText::CardOpenFolder));
    cardNoteOpen->setVisible(!folderToOffer.isEmpty());
    cardNote->show();
    cardNote->raise();
}

void MainWindow::hideCardNote()
{
    // Cleared even when no note was ever built, so that onDrivesChanged does not act on an offer
    // that is over.
    offeredFolder.clear();
    if (cardNote)
        cardNote->hide();
}
