#pragma once

#include "library/card_import.h"

#include <QObject>
#include <QString>
#include <QStringList>

class ImportJob;
class LibraryView;
class MapView;
class MyListWidget;
class PlaybackSession;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// The viewer's library: a card's import on a thread of its own with its
// progress in a line over the foot of the clip list (playback goes on), the
// library window (opened with L), place searches picked on the viewer's map,
// and search results played as the clip list. GUI thread only.
class LibraryRoom : public QObject {
    Q_OBJECT
public:
    // The library's folder and database from local.ini unless given.
    LibraryRoom(QWidget* window, PlaybackSession* session, MyListWidget* list, MapView* map,
                const QString& libraryFolder = QString(), const QString& database = QString());
    ~LibraryRoom() override;

    // Starts importing a card or folder; false when an import runs already.
    bool importFrom(const QString& source);
    void cancelImport();
    bool isImporting() const;
    // Shows (and raises) the library window, made on first use.
    void showView();
    LibraryView* view() const { return libraryView; }
    // The progress line (null until the first import) and its text.
    QFrame* progressFrame() const { return frame; }
    QString progressText() const;
    const ImportResult& lastResult() const { return last; }

    // The given clips become the clip list, the first one playing.
    void playAsList(const QStringList& paths);

signals:
    void importFinished(const ImportResult& result);
    // The open clip must stop before the list is replaced.
    void stopRequested();
    // The list holds the results now: enable the controls and play row 0.
    void listFilled();

private:
    void showProgress(const QString& text, bool cancellable);
    void onProgress(const ImportProgress& p);
    void onFinished(const ImportResult& r);
    static QString stopText(ImportStop stop);

    QWidget* window;
    PlaybackSession* session;
    MyListWidget* list;
    MapView* map;
    QString folder;
    QString database;
    ImportJob* job;
    LibraryView* libraryView = nullptr;
    QFrame* frame = nullptr;
    QLabel* text = nullptr;
    QPushButton* cancel = nullptr;
    QTimer* hideLater;
    ImportResult last;
};
