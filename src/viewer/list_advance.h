#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Clip;
class MyListWidget;
class OnScreenNote;
class PlaybackSession;
enum class PlaybackFailure;

// The clip list moving on by itself: at a clip's end to the next row (round
// to the first; a list of one stops at the start), past a clip it cannot
// open (its row greyed with the reason, a note over the video, at most once
// round the list), and a clip that breaks while it plays (its row marked,
// the user told). GUI thread only.
class ListAdvance : public QObject {
    Q_OBJECT
public:
    ListAdvance(PlaybackSession* session, MyListWidget* list, OnScreenNote* note, QObject* parent = nullptr);

    // The clip on screen came to its end.
    void clipEnded();
    // Asked first at a clip's end; true when it went on by itself (the
    // seamless play of a trip), and the list then does nothing.
    void setContinuation(std::function<bool()> first) { continuation = std::move(first); }
    // A clip opened: its mark goes and the count of skipped clips starts anew.
    void opened(const Clip* clip);
    // A clip failed to open. When the list reached it by itself its row is
    // marked, a note says so and the list goes on: true. When the user chose
    // it: false, and the user is told which file and why (failureToTell),
    // except for a clip cut short: its row is marked and the owner offers
    // the rescue.
    bool skipUnopened(const Clip* clip);

signals:
    // The list of one came to its end: back to its start, stopped.
    void rewindRequested();
    // The next row was chosen: play it.
    void playRequested();
    // The open clip broke: the owner halts playback and shows no clip, then
    // tells the user `text`.
    void haltRequested();
    void failureToTell(const QString& text);

private:
    void onEndOfStream();
    void onPlaybackFailed(PlaybackFailure reason, const QString& detail);
    void markRow(const Clip* clip, const QString& reason);

    PlaybackSession* session;
    MyListWidget* list;
    OnScreenNote* note;
    bool advancingByItself = false; // the list moves on without the user
    int skippedInARow = 0;          // clips the list could not open, one after another
    std::function<bool()> continuation;
};
