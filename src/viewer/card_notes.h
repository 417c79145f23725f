#pragma once

#include "settings/removable_drive.h"

#include <QList>
#include <QObject>
#include <QString>

class CardWatcher;
class MyListWidget;
class PlaybackSession;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class WidgetProgressA;

// The camera's cards as they come and go: the panel's camera model, a note
// at the foot of the clip list offering a new card's clip folder, and a
// clean stop when a card with the open clip or listed clips is taken out
// (its rows and their highlight go, the model with the card).
// GUI thread only.
class CardNotes : public QObject {
    Q_OBJECT
public:
    // `window`: where the note stands (over the foot of the clip list).
    CardNotes(QWidget* window, PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel);

    // The note (null until the first one) and the folder its Open button offers.
    QFrame* frame() const { return note; }
    QString offeredFolder() const { return offered; }

    // Whether `path` lies on the card mounted at `root`.
    static bool onCard(const QString& path, const QString& root);

public slots:
    void onDrivesChanged(const QList<RemovableDrive>& added, const QList<RemovableDrive>& removed);

signals:
    // The open clip is on a card that went: stop it before it is closed.
    void stopRequested();
    // ... and it is closed now: nothing of it may stay on screen.
    void clipClosed();
    // A card was taken out (after its clips were stopped and its rows went).
    void cardRemoved(const QString& root);
    // The card's rows went and the list is empty now.
    void listEmptied();
    // The note's Open button: open this folder as the folder button would.
    void openFolderRequested(const QString& path);
    // The note's Import button: bring this card into the library.
    void importRequested(const QString& cardRoot);

private:
    void showCameraModel();
    void stopClipsOfRemovedCard(const QString& root);
    void showNote(const QString& text, const QString& folderToOffer, const QString& cardToImport = QString());
    void hideNote();

    QWidget* window;
    PlaybackSession* session;
    MyListWidget* list;
    WidgetProgressA* panel;
    CardWatcher* watcher;
    QFrame* note = nullptr;
    QLabel* noteText = nullptr;
    QPushButton* noteOpen = nullptr;
    QPushButton* noteImport = nullptr;
    QString offered;
    QString offeredCard;
};
