#include "viewer/list_advance.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "export/cut_clip.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "viewer/on_screen_note.h"

#include <QTimer>

namespace {

constexpr int kSkipNoteMs = 4000;
const QColor kMarkedRowColour(120, 120, 120);

QString failureText(PlaybackFailure reason)
{
    switch (reason) {
    case PlaybackFailure::Missing:
        return extraText(ExtraText::ReasonMissing);
    case PlaybackFailure::Shortened:
        return extraText(ExtraText::ReasonShortened);
    case PlaybackFailure::Unreadable:
        return extraText(ExtraText::ReasonUnreadable);
    case PlaybackFailure::Damaged:
        break;
    }
    return extraText(ExtraText::ReasonDamaged);
}

QString openFailureText(OpenFailure reason)
{
    switch (reason) {
    case OpenFailure::Missing:
        return extraText(ExtraText::ReasonMissing);
    case OpenFailure::Unreadable:
        return extraText(ExtraText::ReasonUnreadable);
    case OpenFailure::NoVideo:
        return extraText(ExtraText::ReasonNoVideo);
    case OpenFailure::None:
    case OpenFailure::NotPlayable:
        break;
    }
    return extraText(ExtraText::ReasonNotPlayable);
}

} // namespace

ListAdvance::ListAdvance(PlaybackSession* session, MyListWidget* list, OnScreenNote* note, QObject* parent)
    : QObject(parent)
    , session(session)
    , list(list)
    , note(note)
{
    connect(session->player(), &Player::endOfStream, this, &ListAdvance::onEndOfStream);
    connect(session->player(), &Player::playbackFailed, this, &ListAdvance::onPlaybackFailed);
}

void ListAdvance::clipEnded()
{
    if (continuation && continuation())
        return;
    if (list->count() <= 1) {
        emit rewindRequested();
        return;
    }
    const int current = list->currentRow();
    advancingByItself = true;
    list->setCurrentRow(current >= list->count() - 1 ? 0 : current + 1);
    advancingByItself = false;
    emit playRequested();
}

void ListAdvance::opened(const Clip* clip)
{
    skippedInARow = 0;
    markRow(clip, QString());
}

bool ListAdvance::skipUnopened(const Clip* clip)
{
    const OpenFailure failure = session->player()->openFailure();
    // A clip that will not open because the camera could not finish it is
    // cut short, not damaged: it can be rescued.
    const bool cut = failure == OpenFailure::NotPlayable &&
                     CutClip::examine(clip->filePath()) == CutClip::State::CutShort;
    const QString reason = cut ? extraText(ExtraText::ReasonCutShort) : openFailureText(failure);
    if (!advancingByItself) {
        skippedInARow = 0;
        // Its row says so even when the user chose it; the owner offers the
        // rescue instead of telling a failure.
        if (cut) {
            markRow(clip, reason);
            return false;
        }
        emit failureToTell(extraText(ExtraText::OpenFailed).arg(clip->fileName(), reason));
        return false;
    }
    markRow(clip, reason);
    note->say(extraText(ExtraText::ClipSkipped).arg(clip->fileName(), reason), kSkipNoteMs);
    // Round the list once at most: a card pulled out fails every clip.
    if (++skippedInARow >= list->count()) {
        skippedInARow = 0;
        return true;
    }
    // After the list's change signal has run its course.
    QTimer::singleShot(0, this, [this] {
        if (!session->player()->isOpen())
            clipEnded();
    });
    return true;
}

void ListAdvance::markRow(const Clip* clip, const QString& reason)
{
    const quintptr address = reinterpret_cast<quintptr>(clip);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->data(MyListWidget::ClipRole).value<quintptr>() != address)
            continue;
        // An empty reason lifts the mark: the clip opened after all.
        item->setForeground(reason.isEmpty() ? QBrush() : QBrush(kMarkedRowColour));
        item->setToolTip(reason);
    }
}

void ListAdvance::onEndOfStream()
{
    // The tick would see the end at its next round; taking it from the
    // player moves on at once, and also when the tick is not running.
    if (session->player()->clip())
        clipEnded();
}

void ListAdvance::onPlaybackFailed(PlaybackFailure reason, const QString& detail)
{
    const Clip* broken = session->player()->clip();
    if (!broken)
        return;
    qWarning("playback of %s stopped: %s", qPrintable(broken->filePath()), qPrintable(detail));
    emit haltRequested();
    const QString why = failureText(reason);
    markRow(broken, why);
    emit failureToTell(extraText(ExtraText::PlaybackStopped).arg(broken->fileName(), why));
}
