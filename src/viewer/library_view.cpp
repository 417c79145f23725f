/*
 * Lets the user browse recorded trips and search clips in the library index. The controls are read
 * into a query only when a search runs, so changing them does not alter the results on show. A
 * search and a chosen trip both end in showHits(), which keeps the hits in one list that the play
 * button later turns into paths. The picked point and the map's area come in from outside and are
 * remembered between searches, and placeShown() reports back what the map should draw.
 */
#include "viewer/library_view.h"

#include "app/extra_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Day rows keep their date under Qt::UserRole itself, so these roles start above it and a day row
// has no trip id.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kTripRole = Qt::UserRole + 2;

// The value is formatted as UTC so that no local offset is added: 45000000 ms shows as 12:30 under
// "hh:mm" whatever the computer's time zone.
QString wallText(qint64 ms, const char* format)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QLatin1String(format));
}

// Parts of a second are dropped, and hours are not wrapped at 24. 3725000 ms is 3725 s, which
// gives 1 hour, 2 minutes and 5 seconds: "1:02:05".
QString durationText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The controls get their items and start values before their signals are connected, so filling
// them triggers nothing. The calls at the end then bring the dependent parts into their first
// state by hand; they need all the widgets and the index to exist.
LibraryView::LibraryView(const QString& libraryFolder, const QString& database, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , index(std::make_unique<LibraryIndex>(libraryFolder, database))
{
    setObjectName(QStringLiteral("libraryView"));
    setWindowTitle(extraText(ExtraText::LibraryTitle));
    resize(760, 520);

    // These dates are only suggestions. They limit a search once the check box beside them is
    // ticked.
    from = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    to = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* d : { from, to }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    fromCheck = new QCheckBox(extraText(ExtraText::LibraryFrom), this);
    toCheck = new QCheckBox(extraText(ExtraText::LibraryTo), this);
    speed = new QSpinBox(this);
    speed->setRange(0, 300);
    speed->setSuffix(QStringLiteral(" km/h"));
    // A spin box shows this text at its minimum, here 0, which currentQuery() reads as no speed
    // limit.
    speed->setSpecialValueText(QStringLiteral("—"));
    event = new QComboBox(this);
    // The item data carries the filter: -1 for no event filter, otherwise the value of the
    // EventKind. The texts can change with the language without touching the search.
    event->addItem(extraText(ExtraText::LibraryAnyEvent), -1);
    event->addItem(extraText(ExtraText::LibraryEventClip), int(EventKind::EventClip));
    event->addItem(extraText(ExtraText::LibraryMotionClip), int(EventKind::MotionClip));
    event->addItem(extraText(ExtraText::LibraryJolt), int(EventKind::Acceleration));
    place = new QComboBox(this);
    place->addItem(extraText(ExtraText::LibraryAnywhere), int(PlaceMode::Anywhere));
    place->addItem(extraText(ExtraText::LibraryAroundPoint), int(PlaceMode::AroundPoint));
    place->addItem(extraText(ExtraText::LibraryVisibleArea), int(PlaceMode::VisibleArea));
    radius = new QSpinBox(this);
    radius->setRange(10, 100000);
    radius->setSingleStep(50);
    radius->setValue(300);
    radius->setSuffix(QStringLiteral(" m"));
    placeText = new QLabel(this);
    auto* searchButton = new QPushButton(extraText(ExtraText::LibrarySearch), this);
    searchButton->setObjectName(QStringLiteral("librarySearch"));
    searchButton->setDefault(true);
    play = new QPushButton(extraText(ExtraText::LibraryPlayResults), this);
    play->setObjectName(QStringLiteral("libraryPlay"));
    play->setEnabled(false);

    auto* criteria = new QGridLayout;
    criteria->addWidget(fromCheck, 0, 0);
    criteria->addWidget(from, 0, 1);
    criteria->addWidget(toCheck, 0, 2);
    criteria->addWidget(to, 0, 3);
    criteria->addWidget(new QLabel(extraText(ExtraText::LibrarySpeedAbove), this), 0, 4);
    criteria->addWidget(speed, 0, 5);
    criteria->addWidget(new QLabel(extraText(ExtraText::LibraryEvent), this), 1, 0);
    criteria->addWidget(event, 1, 1, 1, 3);
    criteria->addWidget(new QLabel(extraText(ExtraText::LibraryRadius), this), 1, 4);
    criteria->addWidget(radius, 1, 5);
    criteria->addWidget(place, 2, 0, 1, 4);
    criteria->addWidget(placeText, 2, 4, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(searchButton);
    buttons->addWidget(play);

    tripList = new QTreeWidget(this);
    tripList->setObjectName(QStringLiteral("libraryTrips"));
    tripList->setHeaderLabels({ extraText(ExtraText::LibraryTrips) });
    results = new QTreeWidget(this);
    results->setObjectName(QStringLiteral("libraryResults"));
    results->setRootIsDecorated(false);
    results->setColumnCount(4);
    results->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resultTitle = new QLabel(this);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(resultTitle);
    rightLayout->addWidget(results, 1);
    results->setHeaderHidden(true);
    auto* split = new QSplitter(this);
    split->addWidget(tripList);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({ 330, 420 });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(criteria);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);

    connect(searchButton, &QPushButton::clicked, this, &LibraryView::search);
    // The paths come from the stored hits, not from the rows on screen, so they keep the order in
    // which showHits() got them.
    connect(play, &QPushButton::clicked, this, [this] {
        QStringList paths;
        for (const SearchHit& h : std::as_const(found))
            paths << h.absolutePath;
        emit playRequested(paths);
    });
    connect(place, &QComboBox::currentIndexChanged, this, &LibraryView::placeModeChanged);
    connect(radius, &QSpinBox::valueChanged, this, [this](int r) {
        // A new radius is drawn at once around a picked point. Without a point there is nothing to
        // draw, and the value waits in the spin box for setPlace().
        if (point) {
            point->radiusM = r;
            emit placeShown(point->latitude, point->longitude, r);
        }
    });
    // A trip chosen in the tree: its clips are the results.
    connect(tripList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const qint64 trip = item->data(0, kTripRole).toLongLong();
        // A day heading has no trip id, and its empty data converts to 0, so activating it leaves
        // the results alone.
        if (trip <= 0)
            return;
        QVector<SearchHit> hits;
        for (const ClipRecord& c : index->clipsOfTrip(trip))
            hits.append(SearchHit{ c, index->absolutePath(c.path), -1 });
        // Going through showHits() replaces the earlier search hits as well, so the play button
        // now plays this trip.
        showHits(hits);
    });
    placeModeChanged();
    refreshTrips();
    showHits({});
}

LibraryView::~LibraryView() = default;

QString LibraryView::errorText() const
{
    return index->errorString();
}

void LibraryView::refreshTrips()
{
    tripList->clear();
    QTreeWidgetItem* day = nullptr;
    for (const TripRecord& t : index->trips()) {
        // A heading is added whenever the day differs from that of the trip before. This relies on
        // the index giving trips of one day next to each other: days 3, 3, 4 make two headings,
        // but 3, 4, 3 would make three.
        if (!day || day->data(0, Qt::UserRole).toDate() != t.day) {
            day = new QTreeWidgetItem(tripList, { t.day.toString(QStringLiteral("yyyy-MM-dd ddd")) });
            day->setData(0, Qt::UserRole, t.day);
        }
        // Each arg() fills the lowest marker left, so the order of the calls must match the
        // translated text. 12345 m is shown as 12.3.
        auto* row = new QTreeWidgetItem(day, { extraText(ExtraText::LibraryTripLine)
                                                   .arg(wallText(t.startMs, "hh:mm"))
                                                   .arg(t.clips)
                                                   .arg(t.distanceM / 1000.0, 0, 'f', 1)
                                                   .arg(durationText(t.durationMs))
                                                   .arg(t.topSpeedKmh)
                                                   .arg(t.events) });
        row->setData(0, kTripRole, t.id);
    }
    // Clearing the tree also discards which days were open, and new rows start collapsed.
    tripList->expandAll();
}

// A criterion that is switched off leaves its field as LibraryQuery sets it up. Only the place
// field of the chosen mode is filled, so a point picked earlier does not affect a search by
// visible area.
LibraryQuery LibraryView::currentQuery() const
{
    LibraryQuery q;
    if (fromCheck->isChecked())
        q.fromDay = from->date();
    if (toCheck->isChecked())
        q.toDay = to->date();
    if (speed->value() > 0)
        q.speedAboveKmh = speed->value();
    if (event->currentData().toInt() >= 0)
        q.event = EventKind(event->currentData().toInt());
    switch (PlaceMode(place->currentData().toInt())) {
    case PlaceMode::Anywhere:
        break;
    case PlaceMode::AroundPoint:
        // The radius is taken from the control and not from the stored point, and the field stays
        // unset until a place has been picked.
        if (point)
            q.near = PlaceCircle{ point->latitude, point->longitude, double(radius->value()) };
        break;
    case PlaceMode::VisibleArea:
        // Copies the area as it stands, which is unset if the map has not reported one yet.
        q.box = area;
        break;
    }
    return q;
}

void LibraryView::search()
{
    showHits(index->search(currentQuery()));
}

void LibraryView::setPlace(double latitude, double longitude)
{
    // A click in another mode is ignored, so it neither moves the remembered point nor draws a
    // circle.
    if (PlaceMode(place->currentData().toInt()) != PlaceMode::AroundPoint)
        return;
    point = PlaceCircle{ latitude, longitude, double(radius->value()) };
    // Five decimals of a degree are about one metre in latitude, finer than the smallest radius of
    // 10 m.
    placeText->setText(extraText(ExtraText::LibraryPlaceAt).arg(latitude, 0, 'f', 5).arg(longitude, 0, 'f', 5));
    emit placeShown(latitude, longitude, radius->value());
}

void LibraryView::setVisibleArea(double south, double west, double north, double east)
{
    // Only remembered here; moving the map does not search again, and the next search by visible
    // area uses the latest value.
    area = PlaceBox{ south, west, north, east };
}

void LibraryView::placeModeChanged()
{
    const PlaceMode mode = PlaceMode(place->currentData().toInt());
    radius->setEnabled(mode == PlaceMode::AroundPoint);
    if (mode == PlaceMode::AroundPoint && !point)
        placeText->setText(extraText(ExtraText::LibraryPickPlace));
    else if (mode != PlaceMode::AroundPoint)
        placeText->clear();
    // Leaving the mode sends radius 0, which takes the circle off the map, but the point is kept.
    // Coming back draws it again with the present radius.
    if (mode != PlaceMode::AroundPoint)
        emit placeShown(0, 0, 0);
    else if (point)
        emit placeShown(point->latitude, point->longitude, radius->value());
}

void LibraryView::showHits(const QVector<SearchHit>& hits)
{
    // The stored hits and the rows must change together, since the play button works from the
    // first and the user chooses by the second.
    found = hits;
    results->clear();
    for (const SearchHit& h : hits) {
        // Stays empty for a status other than the three below, which leaves the last column blank.
        QString status;
        if (h.clip.status == ClipStatus::Missing)
            status = extraText(ExtraText::LibraryStatusMissing);
        else if (h.clip.status == ClipStatus::Damaged)
            status = extraText(ExtraText::LibraryStatusDamaged);
        else if (h.clip.status == ClipStatus::CutShort)
            status = extraText(ExtraText::LibraryStatusCutShort);
        // The start time is optional; a clip without one gets a blank first column but is still
        // listed.
        auto* row = new QTreeWidgetItem(results, { h.clip.facts.startMs ? wallText(*h.clip.facts.startMs, "yyyy-MM-dd hh:mm:ss")
                                                                        : QString(),
                                                   QFileInfo(h.absolutePath).fileName(),
                                                   QStringLiteral("%1 km/h").arg(h.clip.facts.topSpeedKmh), status });
        row->setData(0, kPathRole, h.absolutePath);
        // The column shows only the file name, so the tooltip tells apart clips of the same name
        // in different folders.
        row->setToolTip(1, h.absolutePath);
    }
    resultTitle->setText(extraText(ExtraText::LibraryResults).arg(hits.size()));
    // With no hits the button is off, so an empty list is not sent to replace the clips now open.
    play->setEnabled(!hits.isEmpty());
}
