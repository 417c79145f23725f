#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class Clip;
class MyListWidget;
class OpenPlan;
struct OpenRequest;

// Opens folders into the clip list without holding up the window: the
// folders are scanned and put in order (OpenPlan) on a worker thread, and
// their clips come into the list in parts of a few milliseconds of the GUI
// thread each, in their order, after any row already there. Rows chosen or
// added meanwhile keep their place and their choice. A newer request, or the
// list emptied, drops what an older one still had to list. GUI thread only.
class FolderFill : public QObject {
    Q_OBJECT
public:
    // When the scan is through, before the first row: whether its clips are
    // to be listed (the owner takes the plan's folder then).
    using Scanned = std::function<bool(OpenPlan&)>;
    // When every clip of it is listed (or none was to be).
    using Filled = std::function<void(OpenPlan&)>;

    explicit FolderFill(MyListWidget* list, QObject* parent = nullptr);
    ~FolderFill() override;

    void open(const OpenRequest& request, Scanned scanned, Filled filled);
    // Drops the request in hand: nothing more of it is listed or called.
    void stop();
    // A scan runs or rows are still to come.
    bool isBusy() const { return busy; }

    // A part lists at most this many rows, and stops once it took kPartMs.
    static constexpr int kMostRowsPerPart = 2000;
    static constexpr int kPartMs = 8;
    // Rows put in at once inside a part, between looks at the clock.
    static constexpr int kRowsPerLook = 100;

private:
    void scannedOnWorker(int ticket, std::shared_ptr<OpenPlan> plan);
    void listPart();
    void finish();

    MyListWidget* list;
    QThreadPool worker;
    int ticket = 0;
    bool busy = false;
    // Inside the owner's answer to a scan, or listing a part: changes of the
    // list then are this request's own.
    bool ownChange = false;
    Scanned whenScanned;
    std::shared_ptr<OpenPlan> plan;
    Filled whenFilled;
    QList<Clip*> toList;
    qsizetype listed = 0;
    // Where the next part goes: after the rows of this request so far.
    int nextRow = 0;
    // Files someone else listed meanwhile (a clip file opened): not listed again.
    QSet<QString> listedByOthers;
};
