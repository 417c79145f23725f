/*
 * Reacts to drives coming and going: onDrivesChanged, called by the watcher, works through the
 * removed drives, then the added ones, and last refreshes the camera model in the panel. A removed
 * drive takes its open clip, its list rows and any offer of its folder along. The note is one
 * frame, made on first use and refilled by showNote; offered and offeredCard hold what its buttons
 * will send and are cleared when it is hidden.
 */
#include "viewer/card_notes.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "settings/camera_card.h"
#include "settings/card_watcher.h"
#include "widgets/widget_progress_a.h"

#include <QFrame>
#include <QGridLayout>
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

} // namespace

bool CardNotes::onCard(const QString& path, const QString& root)
{
    // The closing slash keeps out a sibling with a longer name: for root /media/cam,
    // /media/cam/a.mp4 matches and /media/cam2/a.mp4 does not. The bare root without a slash does
    // not match either.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

CardNotes::CardNotes(QWidget* window, PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel)
    : QObject(window)
    , window(window)
    , session(session)
    , list(list)
    , panel(panel)
    , watcher(new CardWatcher(this))
{
    connect(watcher, &CardWatcher::drivesChanged, this, &CardNotes::onDrivesChanged);
    showCameraModel();
}

void CardNotes::showCameraModel()
{
    // The model of the camera card there is, none once it is taken out.
    const QList<RemovableDrive>& drives = watcher->drives();
    const int card = findCameraCard(drives, CardUse::ModelText);
    panel->setModelText(card >= 0 ? cameraModelText(drives[card].root) : QString());
}

void CardNotes::onDrivesChanged(const QList<RemovableDrive>& added, const QList<RemovableDrive>& removed)
{
    // Removed drives come first, so when one card is swapped for another in a single change, the
    // new card's offer replaces the note about stopped clips and not the other way round.
    for (const RemovableDrive& d : removed) {
        // The added slash lets an offer match that is the card's root itself. Hiding comes before
        // stopClipsOfRemovedCard, which may put up a note of its own that must stay.
        if (!offered.isEmpty() && onCard(offered + QLatin1Char('/'), d.root))
            hideNote();
        stopClipsOfRemovedCard(d.root);
        emit cardRemoved(d.root);
    }
    for (const RemovableDrive& d : added) {
        if (!hasVersionFile(d.root))
            continue;
        const QString clips = cameraClipFolder(d.root);
        // Each call overwrites the one before, so of several cards added together the last one
        // with a clip folder keeps the note.
        if (!clips.isEmpty())
            showNote(extraText(ExtraText::CardNewCameraCard).arg(d.volumeLabel.isEmpty() ? d.root : d.volumeLabel),
                     clips, d.root);
    }
    showCameraModel();
}

void CardNotes::stopClipsOfRemovedCard(const QString& root)
{
    // Stopped and closed before the pipeline runs into the missing file, and
    // the card's rows go, so none is chosen only to fail.
    bool stopped = false;
    const Player* player = session->player();
    if (player && player->clip() && onCard(player->clip()->filePath(), root)) {
        emit stopRequested();
        session->close();
        emit clipClosed();
        stopped = true;
    }
    const Clip* chosen = list->clipAt(list->currentRow());
    const bool chosenGoes = chosen && onCard(chosen->filePath(), root);
    // Taking the current row moves the highlight to a neighbour, and unblocked the list would
    // report that as a new choice. Its model is a separate object and still reports the removed
    // rows.
    list->blockSignals(true);
    // Backwards, so a removal shifts only rows already looked at: with row 3 taken, row 4 becomes
    // row 3 and row 2 comes next.
    for (int row = list->count() - 1; row >= 0; --row) {
        const Clip* clip = list->clipAt(row);
        if (clip && onCard(clip->filePath(), root)) {
            delete list->takeItem(row);
            stopped = true;
        }
    }
    // The highlight went with its row: it must not rest on another one that
    // is not playing.
    if (chosenGoes)
        list->setCurrentRow(-1);
    list->blockSignals(false);
    if (!stopped)
        return;
    if (list->count() == 0)
        emit listEmptied();
    showNote(extraText(ExtraText::CardClipsStopped), QString());
}

void CardNotes::showNote(const QString& text, const QString& folderToOffer, const QString& cardToImport)
{
    if (!note) {
        note = new QFrame(window);
        note->setObjectName(QStringLiteral("cardNote"));
        note->setStyleSheet(QLatin1String(kCardNoteStyle));
        note->setGeometry(kCardNoteRect);
        note->setContextMenuPolicy(Qt::NoContextMenu);
        auto* layout = new QGridLayout(note);
        layout->setContentsMargins(6, 1, 3, 1);
        layout->setVerticalSpacing(2);
        noteText = new QLabel(note);
        noteText->setObjectName(QStringLiteral("cardNoteText"));
        noteText->setContextMenuPolicy(Qt::NoContextMenu);
        noteOpen = new QPushButton(note);
        noteOpen->setObjectName(QStringLiteral("cardNoteOpen"));
        noteOpen->setCursor(Qt::PointingHandCursor);
        noteOpen->setContextMenuPolicy(Qt::NoContextMenu);
        noteImport = new QPushButton(note);
        noteImport->setObjectName(QStringLiteral("cardNoteImport"));
        noteImport->setCursor(Qt::PointingHandCursor);
        noteImport->setContextMenuPolicy(Qt::NoContextMenu);
        connect(noteImport, &QPushButton::clicked, this, [this] {
            // Copied first because hideNote clears offeredCard; the signal goes out last, so a
            // note shown in answer to it is not hidden again.
            const QString card = offeredCard;
            hideNote();
            emit importRequested(card);
        });
        connect(noteOpen, &QPushButton::clicked, this, [this] {
            const QString folderPath = offered;
            hideNote();
            emit openFolderRequested(folderPath);
        });
    }
    offered = folderToOffer;
    offeredCard = cardToImport;
    // With Import beside Open the buttons take a row of their own under the
    // text, which keeps its width; the note grows upwards over the list.
    const bool twoRows = !cardToImport.isEmpty();
    auto* grid = static_cast<QGridLayout*>(note->layout());
    for (QWidget* w : { static_cast<QWidget*>(noteText), static_cast<QWidget*>(noteImport), static_cast<QWidget*>(noteOpen) })
        grid->removeWidget(w);
    if (twoRows) {
        grid->addWidget(noteText, 0, 0, 1, 3);
        grid->addWidget(noteImport, 1, 1);
        grid->addWidget(noteOpen, 1, 2);
        // The top edge moves up from 604 to 580 and the height grows from 24 to 48; the bottom
        // edge stays.
        note->setGeometry(kCardNoteRect.adjusted(0, -kCardNoteRect.height(), 0, 0));
    } else {
        grid->addWidget(noteText, 0, 0);
        grid->addWidget(noteImport, 0, 1);
        grid->addWidget(noteOpen, 0, 2);
        note->setGeometry(kCardNoteRect);
    }
    grid->setColumnStretch(0, 1);
    // In one row the text gets 318 - 90 = 228 pixels, in two rows 318 - 12 = 306, as no button
    // stands beside it there. Cutting in the middle keeps both ends of the text readable.
    noteText->setText(noteText->fontMetrics().elidedText(text, Qt::ElideMiddle, kCardNoteRect.width() - (twoRows ? 12 : 90)));
    noteText->setToolTip(folderToOffer.isEmpty() ? QString() : folderToOffer);
    noteOpen->setText(extraText(ExtraText::CardOpenFolder));
    noteOpen->setVisible(!folderToOffer.isEmpty());
    noteImport->setText(extraText(ExtraText::LibraryImportButton));
    noteImport->setVisible(twoRows);
    note->show();
    note->raise();
}

void CardNotes::hideNote()
{
    // The offer goes with the note, so offeredFolder is empty afterwards; the frame is kept for
    // the next showNote.
    offered.clear();
    offeredCard.clear();
    if (note)
        note->hide();
}
