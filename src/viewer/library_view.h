#pragma once

#include "library/library_index.h"

#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// The library's own window: the trips by day with their figures, and a
// search by dates, place (around a point clicked on the map, or the map's
// visible area), speed and event. Its results can become the clip list.
// It reads the index on the GUI thread (SQLite's WAL lets it while an import
// writes). GUI thread only.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    LibraryView(const QString& libraryFolder, const QString& database, QWidget* parent = nullptr);
    ~LibraryView() override;

    enum class PlaceMode { Anywhere, AroundPoint, VisibleArea };

    // Trips again from the index (after an import).
    void refreshTrips();
    // The search as the controls set it; its hits fill the results.
    void search();
    // The place of an AroundPoint search (a click on the map).
    void setPlace(double latitude, double longitude);
    // The map's visible area for a VisibleArea search.
    void setVisibleArea(double south, double west, double north, double east);

    // The controls and lists, for the room and tests.
    QDateEdit* fromEdit() const { return from; }
    QDateEdit* toEdit() const { return to; }
    QCheckBox* fromOn() const { return fromCheck; }
    QCheckBox* toOn() const { return toCheck; }
    QSpinBox* speedEdit() const { return speed; }
    QComboBox* eventChoice() const { return event; }
    QComboBox* placeChoice() const { return place; }
    QSpinBox* radiusEdit() const { return radius; }
    QTreeWidget* tripTree() const { return tripList; }
    QTreeWidget* resultList() const { return results; }
    QPushButton* playButton() const { return play; }
    const QVector<SearchHit>& hits() const { return found; }
    LibraryQuery currentQuery() const;
    QString errorText() const;

signals:
    // The results, or a trip's clips, to play as the clip list.
    void playRequested(const QStringList& paths);
    // Where an AroundPoint search looks, for the map to draw (radius 0: none).
    void placeShown(double latitude, double longitude, double radiusM);

private:
    void showHits(const QVector<SearchHit>& hits);
    void placeModeChanged();

    std::unique_ptr<LibraryIndex> index;
    QDateEdit* from;
    QDateEdit* to;
    QCheckBox* fromCheck;
    QCheckBox* toCheck;
    QSpinBox* speed;
    QComboBox* event;
    QComboBox* place;
    QSpinBox* radius;
    QLabel* placeText;
    QTreeWidget* tripList;
    QTreeWidget* results;
    QLabel* resultTitle;
    QPushButton* play;
    QVector<SearchHit> found;
    std::optional<PlaceCircle> point;
    std::optional<PlaceBox> area;
};
