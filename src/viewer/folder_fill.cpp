#include "viewer/folder_fill.h"

#include "app/startup.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "player/memory_trim.h"
#include "viewer/open_plan.h"

#include <QAbstractItemModel>
#include <QTimer>

#include <algorithm>

FolderFill::FolderFill(MyListWidget* l, QObject* parent)
    : QObject(parent)
    , list(l)
{
    worker.setMaxThreadCount(1);
    QAbstractItemModel* model = list->model();
    // Emptied by another (a new folder, the library, a pulled card): the
    // rows still to come belong to a list that is no more.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (busy && !ownChange)
            stop();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (first < nextRow)
            nextRow -= std::min(nextRow, last + 1) - first;
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (ownChange || !busy)
            return;
        // Rows someone else put before ours move ours down.
        if (first < nextRow)
            nextRow += last - first + 1;
        for (int row = first; row <= last; ++row)
            if (const Clip* clip = list->clipAt(row))
                listedByOthers.insert(clip->filePath());
    });
}

FolderFill::~FolderFill()
{
    ++ticket;
    worker.clear(); // a scan not yet begun is not waited for
    worker.waitForDone();
}

void FolderFill::open(const OpenRequest& request, Scanned scanned, Filled filled)
{
    stop();
    busy = true;
    const int mine = ++ticket;
    whenScanned = std::move(scanned);
    whenFilled = std::move(filled);
    worker.start([this, mine, request] {
        auto made = std::make_shared<OpenPlan>(request);
        QMetaObject::invokeMethod(this, [this, mine, made] { scannedOnWorker(mine, made); }, Qt::QueuedConnection);
    });
}

void FolderFill::stop()
{
    ++ticket;
    busy = false;
    plan.reset();
    whenScanned = nullptr;
    whenFilled = nullptr;
    toList.clear();
    listed = 0;
    listedByOthers.clear();
}

void FolderFill::scannedOnWorker(int mine, std::shared_ptr<OpenPlan> made)
{
    if (mine != ticket)
        return;
    plan = std::move(made);
    const Scanned scanned = std::move(whenScanned);
    whenScanned = nullptr;
    ownChange = true;
    const bool wanted = scanned ? scanned(*plan) : true;
    ownChange = false;
    if (mine != ticket) // the owner opened something else meanwhile
        return;
    if (wanted)
        toList = plan->folderClips();
    listed = 0;
    nextRow = list->count();
    listPart();
}

void FolderFill::listPart()
{
    const int mine = ticket;
    QElapsedTimer part;
    part.start();
    int rows = 0;
    while (listed < toList.size() && rows < kMostRowsPerPart && part.elapsed() < kPartMs) {
        const qsizetype n = std::min<qsizetype>({toList.size() - listed, qsizetype(kRowsPerLook), qsizetype(kMostRowsPerPart - rows)});
        QList<Clip*> part = toList.mid(listed, n);
        if (!listedByOthers.isEmpty())
            part.removeIf([this](const Clip* c) { return listedByOthers.contains(c->filePath()); });
        ownChange = true;
        list->insertClips(nextRow, part);
        ownChange = false;
        if (mine != ticket) // a row's change signal opened something else
            return;
        nextRow += int(part.size());
        listed += n;
        rows += int(n);
    }
    if (listed < toList.size()) {
        QTimer::singleShot(0, this, [this, mine] {
            if (mine == ticket)
                listPart();
        });
        return;
    }
    finish();
}

void FolderFill::finish()
{
    const std::shared_ptr<OpenPlan> done = std::move(plan);
    const Filled filled = std::move(whenFilled);
    stop();
    // The scan's listing, keys and orderings were freed in the worker's heap
    // among the clips it made; megabytes for a card, given back once settled.
    scheduleMemoryTrim();
    if (filled)
        filled(*done);
}
