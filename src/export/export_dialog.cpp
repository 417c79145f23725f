/*
 * Lets the user pick an export of the clip on screen, builds the request and runs one export at a
 * time. `shown` is a snapshot of the screen's moment: a timer refreshes it while nothing runs,
 * startExport() takes it once more, and it then stays as it is until the run ends. Segments of one
 * clip go to a SegmentExporter that answers by signals; the other kinds run in a worker thread
 * whose progress callback doubles as the cancel check. Both ways meet in finish(), which acts only
 * while `running` is set, so a late result after a cancel changes nothing on screen.
 */
#include "export/export_dialog.h"

#include "app/extra_text.h"
#include "clips/clip_length.h"
#include "export/clip_container.h"
#include "export/clip_track.h"
#include "export/evidence_package.h"
#include "export/joined_exporter.h"
#include "export/output_file.h"
#include "export/overlay_layout.h"
#include "export/segment_exporter.h"
#include "export/video_encoder_choice.h"
#include "export/timelapse.h"
#include "export/trip_timelapse.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace {

// The name with the suffix of what it will hold: a known export suffix
// is replaced, any other name gets the suffix added.
// An empty suffix (a folder) takes a known one away.
QString withSuffix(const QString& name, const QString& suffix)
{
    // Compared in lower case below, so "drive.MP4" counts as an mp4 name and is kept as typed.
    static const QStringList known = {QStringLiteral("gpx"), QStringLiteral("kml"), QStringLiteral("csv"),
                                      QStringLiteral("mp4"), QStringLiteral("pdf")};
    if (name.isEmpty())
        return name;
    const QFileInfo info(name);
    const QString current = info.suffix().toLower();
    if (current == suffix)
        return name;
    // "drive.gpx" for "mp4" loses 3 characters and becomes "drive.mp4"; for an empty suffix the
    // dot goes too, leaving "drive".
    if (known.contains(current))
        return name.left(name.size() - info.suffix().size() - (suffix.isEmpty() ? 1 : 0)) + suffix;
    // An unknown ending is taken as part of the name: "trip.2024" for "mp4" becomes
    // "trip.2024.mp4".
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

// A range across clips of a trip: the trip's clips from the in mark's (or
// the one on screen) to the out mark's, in recording order, and where it
// begins and ends in them. Reads the clips' headers: any thread.
struct Span {
    QStringList clips;
    qint64 inMs = 0;
    std::optional<qint64> outMs; // none: the last clip's end
    int onScreen = -1;           // the clip on screen's place from the first (outside them: < 0 or past the last)
    QString error;
};

// An end without a mark falls back to the clip on screen: from its beginning for a missing in
// mark, to the last clip's end for a missing out mark. On an error `clips` stays empty, so callers
// must look at `error` before they use the span.
Span spanOf(const ExportDialog::Moment& m)
{
    const QStringList trip = ::ClipTrack::tripOf(m.clipPath);
    const auto indexOf = [&](const QString& path) {
        // Canonical paths on both sides, so that a link or another spelling of the same file still
        // finds its place in the trip.
        const QString wanted = QFileInfo(path).canonicalFilePath();
        for (int i = 0; i < trip.size(); ++i) {
            if (QFileInfo(trip[i]).canonicalFilePath() == wanted)
                return i;
        }
        return -1;
    };
    Span s;
    const int from = indexOf(m.inMark ? m.inMark->clipPath : m.clipPath);
    const int to = indexOf(m.outMark ? m.outMark->clipPath : m.clipPath);
    // The second test also catches an end that was not found: `to` is then -1, below any valid
    // `from`. Marks in reverse clip order end here as well.
    if (from < 0 || to < from) {
        s.error = QStringLiteral("the marks are not in one trip");
        return s;
    }
    // Both ends are included: from 2 to 4 takes mid(2, 3), the clips 2, 3 and 4.
    s.clips = trip.mid(from, to - from + 1);
    s.inMs = m.inMark ? m.inMark->ms : 0;
    if (m.outMark)
        s.outMs = m.outMark->ms;
    const int here = indexOf(m.clipPath);
    // Counted from the span's first clip, not the trip's: clip 1 on screen with a span from clip 3
    // gives -2. startEvidence() clamps this value, so it must not be used as an index before that.
    s.onScreen = here - from;
    return s;
}

// Minutes are not folded into hours and part seconds are cut off: 3725900 ms reads "62:05".
QString clockText(qint64 ms)
{
    return QStringLiteral("%1:%2").arg(ms / 60000, 2, 10, QLatin1Char('0')).arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ExportDialog::ExportDialog(const Context& context, QWidget* parent)
    : QDialog(parent)
    , ctx(context)
{
    setWindowTitle(extraText(ExtraText::ExportTitle));
    if (ctx.onScreen)
        shown = ctx.onScreen();
    source = new QLabel(this);
    source->setObjectName(QStringLiteral("exportSource"));
    what = new QComboBox(this);
    // The kind is stored as the item's data and looked up by it, since updateKinds() inserts and
    // removes items and so shifts their positions.
    what->addItem(extraText(ExtraText::ExportClipTrack), ClipTrack);
    what->addItem(extraText(ExtraText::ExportTripTrack), TripTrack);
    what->addItem(extraText(ExtraText::ExportSegment), Segment);
    what->addItem(extraText(ExtraText::ExportReport), Report);
    what->addItem(extraText(ExtraText::ExportTimelapse), Timelapse);
    what->addItem(extraText(ExtraText::ExportEvidence), Evidence);
    what->addItem(extraText(ExtraText::ExportTripVideo), TripVideo);
    format = new QComboBox(this);
    format->addItem(QStringLiteral("GPX"), int(TrackFormat::Gpx));
    format->addItem(QStringLiteral("KML"), int(TrackFormat::Kml));
    format->addItem(QStringLiteral("CSV"), int(TrackFormat::Csv));
    format->addItem(QStringLiteral("GeoJSON"), int(TrackFormat::GeoJson));
    overlay = new QCheckBox(extraText(ExtraText::ExportOverlay), this);
    layouts = new QComboBox(this);
    // The places matter here: 0 and 1 are built-in layouts with their name as data, 2 is the file
    // entry with empty data. The handler below, setLayoutChoice() and layoutChoice() rely on that
    // order.
    layouts->addItem(extraText(ExtraText::OverlayBottomBar), QStringLiteral("bottom-bar"));
    layouts->addItem(extraText(ExtraText::OverlayCorners), QStringLiteral("corners"));
    layouts->addItem(extraText(ExtraText::OverlayLayoutFile), QString());
    cameras = new QComboBox(this);
    cameras->addItem(extraText(ExtraText::OverlaySeparate), int(ViewMode::FrontOnly));
    cameras->addItem(extraText(ExtraText::OverlayFrontInset), int(ViewMode::FrontLarge));
    cameras->addItem(extraText(ExtraText::OverlayRearInset), int(ViewMode::RearLarge));
    cameras->addItem(extraText(ExtraText::OverlaySideBySide), int(ViewMode::SideBySide));
    setComposition(shownViewMode(storedViewMode(), 2)); // as two cameras show it
    factor = new QSpinBox(this);
    factor->setObjectName(QStringLiteral("exportTimelapseFactor"));
    factor->setRange(Timelapse::minFactor, Timelapse::maxFactor);
    factor->setValue(10);
    factor->setSuffix(QStringLiteral("x"));
    file = new QLineEdit(this);
    file->setMinimumWidth(360);
    browse = new QPushButton(extraText(ExtraText::ExportBrowse), this);
    progress = new QProgressBar(this);
    // Thousandths, the scale in which the worker's progress callback reports.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    status = new QLabel(this);
    status->setWordWrap(true);
    start = new QPushButton(extraText(ExtraText::ExportStart), this);
    start->setDefault(true);
    cancel = new QPushButton(extraText(ExtraText::ExportClose), this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file, 1);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(extraText(ExtraText::ExportClip), source);
    form->addRow(extraText(ExtraText::ExportWhat), what);
    form->addRow(extraText(ExtraText::ExportFormat), format);
    form->addRow(QString(), overlay);
    form->addRow(extraText(ExtraText::OverlayLayoutLabel), layouts);
    form->addRow(extraText(ExtraText::OverlayCameras), cameras);
    form->addRow(extraText(ExtraText::ExportTimelapseFactor), factor);
    form->addRow(extraText(ExtraText::ExportFile), fileRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(progress);
    all->addWidget(status);
    all->addLayout(buttons);

    // "Layout file..." asks for the file; a file that is no layout leaves
    // the choice as it was and says why.
    connect(layouts, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // `activated` comes only from the user's choice, not from setCurrentIndex(), so putting
        // the old entry back below does not open the chooser again. Choosing the file entry while
        // it is already current does ask for another file.
        if (!layouts->itemData(index).toString().isEmpty() && index < 2) {
            lastLayoutIndex = index;
            return;
        }
        QFileDialog chooser(this, extraText(ExtraText::OverlayLayoutFile), ctx.folder);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setFileMode(QFileDialog::ExistingFile);
        const int answer = ctx.runDialog ? ctx.runDialog(chooser) : chooser.exec();
        // The order of the tests counts: the file is tried only after an accepted dialog with a
        // selection. setLayoutChoice() selects the entry itself when the file loads; in the other
        // cases the box returns to the last valid choice.
        if (answer != QDialog::Accepted || chooser.selectedFiles().isEmpty() || !setLayoutChoice(chooser.selectedFiles().first()))
            layouts->setCurrentIndex(lastLayoutIndex);
    });
    connect(overlay, &QCheckBox::toggled, this, [this] { updateControls(); });
    // A name the user typed keeps up with what it will hold.
    const auto kindChanged = [this] {
        // Only an edited name is adapted here; an untouched one is suggested anew by
        // updateControls(). Not while running, when the box shows the target being written.
        if (userEditedName && !running)
            file->setText(withSuffix(fileName(), fileSuffix()));
        updateControls();
    };
    connect(what, &QComboBox::currentIndexChanged, this, kindChanged);
    connect(format, &QComboBox::currentIndexChanged, this, kindChanged);
    connect(factor, &QSpinBox::valueChanged, this, kindChanged);
    // `textEdited` is not sent for setText(), so a suggested name does not count as the user's.
    connect(file, &QLineEdit::textEdited, this, [this] { userEditedName = true; });
    connect(browse, &QPushButton::clicked, this, [this] {
        QFileDialog d(this, extraText(ExtraText::ExportTitle), fileName());
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setOption(QFileDialog::DontUseNativeDialog);
        // The question about replacing comes from this dialog, once.
        d.setOption(QFileDialog::DontConfirmOverwrite);
        d.selectFile(fileName());
        const int answer = ctx.runDialog ? ctx.runDialog(d) : d.exec();
        if (answer == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
            file->setText(d.selectedFiles().front());
            userEditedName = true;
        }
    });
    connect(start, &QPushButton::clicked, this, &ExportDialog::startExport);
    // One button for both: it cancels while an export runs and closes the dialog otherwise;
    // updateControls() changes its label to match.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (running)
            cancelExport();
        else
            QDialog::reject();
    });
    follow = new QTimer(this);
    follow->setInterval(250);
    connect(follow, &QTimer::timeout, this, &ExportDialog::followScreen);
    // Before the first choice of a kind, because it takes away the kinds this clip cannot have and
    // setKind() ignores a kind that is not in the list.
    updateKinds();
    // With marks set the segment is what the user is after.
    const bool marked = !shown.marks.isEmpty() || shown.inMark || shown.outMark;
    setKind(!marked || !offers(Segment) ? ClipTrack : Segment);
    updateControls();
}

// The stop flag is set before the wait; otherwise the wait would last for the whole export. With
// it set, the work ends at its next progress call that returns false, or when it is done if it
// asks no more.
ExportDialog::~ExportDialog()
{
    if (segment && segment->isRunning())
        segment->cancel();
    if (stopWork)
        *stopWork = true;
    if (worker) {
        worker->wait();
    }
}

// A kind the clip does not offer leaves the choice as it was, without an error; a caller that
// needs to know asks offers() first.
void ExportDialog::setKind(Kind k)
{
    if (offers(k))
        what->setCurrentIndex(what->findData(k));
}

bool ExportDialog::offers(Kind k) const
{
    return what->findData(k) >= 0;
}

QString ExportDialog::momentText() const
{
    return source->text();
}

// Refreshed at once, so the dialog does not show an old moment until the timer's first tick.
void ExportDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    followScreen();
    follow->start();
}

void ExportDialog::followScreen()
{
    // The timer stops itself on the first tick after the dialog is hidden; showEvent() starts it
    // again.
    if (!isVisible())
        follow->stop();
    // While an export runs the snapshot must not move: the source line and the target name belong
    // to what was started.
    if (running || !ctx.onScreen)
        return;
    const Moment now = ctx.onScreen();
    // Without a change nothing is touched. Otherwise the kinds and labels would be rebuilt four
    // times a second, even with the video paused.
    if (now.clipPath == shown.clipPath && now.positionMs == shown.positionMs && now.lengthMs == shown.lengthMs
        && now.marks.inMs == shown.marks.inMs && now.marks.outMs == shown.marks.outMs && now.inMark == shown.inMark
        && now.outMark == shown.outMark
        && now.telemetryShiftMs == shown.telemetryShiftMs)
        return;
    shown = now;
    updateKinds();
    updateControls();
}

// A segment is cut from an MP4's sample tables, and a trip joined from
// them: other clips do not offer them, nor what is made of one (a
// timelapse, an evidence package).
void ExportDialog::updateKinds()
{
    const bool cuttable = !shown.clipPath.isEmpty() && clipContainer(shown.clipPath) == ClipContainer::Mp4;
    const QList<QPair<Kind, ExtraText>> cut{{Segment, ExtraText::ExportSegment},
                                            {Timelapse, ExtraText::ExportTimelapse},
                                            {Evidence, ExtraText::ExportEvidence},
                                            {TripTimelapse, ExtraText::ExportTripTimelapse},
                                            {TripVideo, ExtraText::ExportTripVideo}};
    for (const auto& [k, label] : cut) {
        // Looked up anew for each kind, since every insertion or removal before it shifts the
        // positions.
        const int at = what->findData(k);
        // The segment goes back to its place before the report, which is never removed and so can
        // always be found; the other kinds are added at the end. Removing the current item changes
        // the index, which runs the kindChanged handler and so adapts an edited file name.
        if (cuttable && at < 0)
            what->insertItem(k == Segment ? what->findData(Report) : what->count(), extraText(label), k);
        else if (!cuttable && at >= 0)
            what->removeItem(at); // the current item moves on by itself
    }
}

ExportDialog::Kind ExportDialog::kind() const
{
    return Kind(what->currentData().toInt());
}

void ExportDialog::setFormat(TrackFormat f)
{
    format->setCurrentIndex(format->findData(int(f)));
}

// Takes a built-in layout's name or a file's path. On failure the selection, the stored file and
// lastLayoutIndex stay as they were and only the status line changes.
bool ExportDialog::setLayoutChoice(const QString& nameOrFile)
{
    // Stops before entry 2: its data is empty, and an empty argument would match it without a file
    // being loaded.
    for (int i = 0; i < 2; ++i) {
        if (layouts->itemData(i).toString() == nameOrFile) {
            layouts->setCurrentIndex(i);
            lastLayoutIndex = i;
            return true;
        }
    }
    QString why;
    // Loaded here only to check it; startExport() loads it again, so a file that changed or
    // vanished in between is still reported there.
    if (!OverlayLayout::load(nameOrFile, &why)) {
        status->setText(extraText(ExtraText::OverlayBadLayout).arg(why));
        return false;
    }
    layoutFile = nameOrFile;
    // The entry now shows the file's name, but its data stays empty: the path lives in layoutFile,
    // and layoutChoice() returns that for entry 2.
    layouts->setItemText(2, QFileInfo(nameOrFile).fileName());
    layouts->setCurrentIndex(2);
    lastLayoutIndex = 2;
    status->clear();
    return true;
}

QString ExportDialog::layoutChoice() const
{
    const int i = layouts->currentIndex();
    return i == 2 ? layoutFile : layouts->itemData(i).toString();
}

void ExportDialog::setComposition(ViewMode mode)
{
    // findData() gives -1 for a mode not in the list; the first entry, the separate cameras, is
    // taken then.
    cameras->setCurrentIndex(qMax(0, cameras->findData(int(mode))));
}

ViewMode ExportDialog::composition() const
{
    return ViewMode(cameras->currentData().toInt());
}

void ExportDialog::setOverlay(bool on)
{
    overlay->setChecked(on);
}

void ExportDialog::setTimelapseFactor(int n)
{
    factor->setValue(n);
}

void ExportDialog::setFileName(const QString& path)
{
    file->setText(path);
    // Treated like a typed name, so that the next updateControls() does not replace it with a
    // suggestion.
    userEditedName = true;
}

QString ExportDialog::fileName() const
{
    return file->text().trimmed();
}

bool ExportDialog::isRunning() const
{
    return running;
}

QString ExportDialog::statusText() const
{
    return status->text();
}

QString ExportDialog::suggestedName(const Moment& c, const QString& folder, Kind kind, TrackFormat f)
{
    // The start time is formatted as UTC so that the system's time zone does not move its digits.
    // Without a start time the clip's own file name, less its last suffix, is the stem.
    const QString stem = c.clipStartWallMs
                             ? QStringLiteral("QB731_")
                                   + QDateTime::fromMSecsSinceEpoch(*c.clipStartWallMs, Qt::UTC)
                                         .toString(QStringLiteral("yyyyMMdd_HHmmss"))
                             : QFileInfo(c.clipPath).completeBaseName();
    // Made for file names: 65000 ms gives "1m05s", with no colon, which Windows does not allow in
    // a name.
    const auto clock = [](qint64 ms) {
        return QStringLiteral("%1m%2s").arg(ms / 60000).arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
    };
    // A range across clips: where each end stands, a clip's name and the time into it.
    const auto end = [&](const std::optional<Moment::ClipMark>& m, bool isIn) {
        return m ? QFileInfo(m->clipPath).completeBaseName() + QLatin1Char('_') + clock(m->ms)
                 : QFileInfo(c.clipPath).completeBaseName() + (isIn ? QStringLiteral("_start") : QStringLiteral("_end"));
    };
    const QString spanName = c.spansClips() ? end(c.inMark, true) + QStringLiteral("-") + end(c.outMark, false) : QString();
    QString name;
    switch (kind) {
    case ClipTrack:
        name = stem + QLatin1Char('.') + TrackWriter::suffix(f);
        break;
    case TripTrack:
        name = stem + QStringLiteral("_trip.") + TrackWriter::suffix(f);
        break;
    case Segment: {
        if (c.spansClips()) {
            name = spanName + QStringLiteral(".mp4");
            break;
        }
        const SegmentMarks::Range r = c.marks.range(c.lengthMs);
        name = stem + QLatin1Char('_') + clock(r.fromMs) + QLatin1Char('-') + clock(r.toMs) + QStringLiteral(".mp4");
        break;
    }
    case TripVideo:
        name = stem + QStringLiteral("_trip.mp4");
        break;
    case Report:
        name = stem + QStringLiteral("_report_") + clock(c.positionMs) + QStringLiteral(".pdf");
        break;
    case Timelapse: {
        if (c.spansClips()) {
            name = spanName + QStringLiteral("_timelapse.mp4");
            break;
        }
        const SegmentMarks::Range r = c.marks.range(c.lengthMs);
        name = stem + QLatin1Char('_') + clock(r.fromMs) + QLatin1Char('-') + clock(r.toMs) + QStringLiteral("_timelapse.mp4");
        break;
    }
    case TripTimelapse:
        name = stem + QStringLiteral("_trip_timelapse.mp4");
        break;
    case Evidence: {
        if (c.spansClips()) {
            name = spanName + QStringLiteral("_evidence");
            break;
        }
        const SegmentMarks::Range r = c.marks.range(c.lengthMs);
        name = stem + QLatin1Char('_') + clock(r.fromMs) + QLatin1Char('-') + clock(r.toMs) + QStringLiteral("_evidence");
        break;
    }
    }
    // Only joins the path; whether the folder exists or the name is taken is settled when the
    // export starts.
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name);
}

// An empty result is a real answer: withSuffix() then strips a known suffix, so "drive.mp4"
// becomes the folder name "drive" when the kind changes to an evidence package.
QString ExportDialog::fileSuffix() const
{
    switch (kind()) {
    case ClipTrack:
    case TripTrack:
        return TrackWriter::suffix(TrackFormat(format->currentData().toInt()));
    case Segment:
    case Timelapse:
    case TripTimelapse:
    case TripVideo:
        return QStringLiteral("mp4");
    case Report:
        return QStringLiteral("pdf");
    case Evidence:
        return QString(); // a folder
    }
    return QString();
}



// Sets every control from the kind, the snapshot and `running`, so it must be called after a
// change to any of them. It leaves the status line alone, which keeps the last result readable.
void ExportDialog::updateControls()
{
    const Kind k = kind();
    const bool track = k == ClipTrack || k == TripTrack;
    format->setEnabled(track && !running);
    // The overlay re-encodes one clip's picture: a piece across clips is copied.
    overlay->setEnabled(k == Segment && !shown.spansClips() && !running);
    // The overlay box keeps its tick while another kind is chosen, so the tick alone does not mean
    // that an overlay will be drawn.
    const bool drawn = k == Segment && overlay->isChecked() && !shown.spansClips();
    layouts->setEnabled((drawn || k == Timelapse) && !running);
    cameras->setEnabled(drawn && !running);
    factor->setEnabled((k == Timelapse || k == TripTimelapse) && !running);
    what->setEnabled(!running);
    file->setEnabled(!running);
    browse->setEnabled(!running);
    start->setEnabled(!running && !shown.clipPath.isEmpty());
    cancel->setText(extraText(running ? ExtraText::ExportCancel : ExtraText::ExportClose));
    // The source line and the file name stay those of the running export.
    if (running)
        return;
    if (shown.clipPath.isEmpty())
        source->setText(extraText(ExtraText::ExportNoClip));
    else if ((k == Segment || k == Timelapse || k == Evidence) && shown.spansClips() && shown.inMark && shown.outMark)
        source->setText(extraText(ExtraText::ExportSpan)
                            .arg(QFileInfo(shown.inMark->clipPath).fileName(), clockText(shown.inMark->ms),
                                 QFileInfo(shown.outMark->clipPath).fileName(), clockText(shown.outMark->ms)));
    else
        source->setText(extraText(ExtraText::ExportMoment).arg(QFileInfo(shown.clipPath).fileName(), clockText(shown.positionMs)));
    // Follows the screen only until the name is edited; after that the user's name is kept from
    // clip to clip.
    if (!userEditedName)
        file->setText(suggestedName(shown, ctx.folder, k, TrackFormat(format->currentData().toInt())));
}

void ExportDialog::startExport()
{
    if (running)
        return;
    // What the screen shows now, not when the dialog opened.
    if (ctx.onScreen) {
        // The refresh can remove the chosen kind, for instance when the clip on screen is no
        // longer an MP4. Kind and suffix are therefore read only after it.
        shown = ctx.onScreen();
        updateKinds();
        updateControls();
    }
    if (shown.clipPath.isEmpty()) {
        status->setText(extraText(ExtraText::ExportNoClip));
        return;
    }
    // An empty name stays empty here and is refused below, instead of turning into a bare ".mp4".
    target = withSuffix(fileName(), fileSuffix());
    if (target.isEmpty()) {
        status->setText(extraText(ExtraText::ExportNoFile));
        return;
    }
    file->setText(target);
    const Kind k = kind();
    // A package goes into a new (or empty) folder: nothing is replaced.
    if (k == Evidence) {
        const QFileInfo f(target);
        // exists() follows links and is false for a dangling one, so the link itself is asked for
        // as well.
        if (f.exists() || f.isSymLink()) {
            // A link is refused even when it leads to an empty folder, and hidden or system
            // entries count as content: a folder that only looks empty is not used.
            if (!f.isDir() || f.isSymLink() || !QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                status->setText(extraText(ExtraText::ExportFolderExists).arg(QDir::toNativeSeparators(target)));
                return;
            }
        }
        startEvidence();
        return;
    }
    // Devices, pipes and folders are never replaced; a link is replaced
    // itself once the user says yes.
    if (const QString refused = OutputFile::refusal(target, true); !refused.isEmpty()) {
        status->setText(extraText(ExtraText::ExportFailed).arg(refused));
        return;
    }
    bool replace = false;
    if (OutputFile::entryAt(target) != OutputFile::Entry::None) {
        // Without a callback to ask the user, an existing file is never replaced; the export just
        // does not start.
        if (!ctx.confirmReplace || !ctx.confirmReplace(target))
            return;
        replace = true;
    }
    // Must be set before any of the branches below: finish() ignores calls while it is false, so
    // an early failure would go unreported.
    running = true;
    progress->setValue(0);
    status->setText(extraText(ExtraText::ExportRunning));
    updateControls();

    const QString clip = shown.clipPath;
    const QString out = target;
    // A marked range across clips is made by the trip's timelapse too, with `whole` false, because
    // the segment exporter takes a single source.
    if (k == TripTimelapse || (k == Timelapse && shown.spansClips())) {
        startTripTimelapse(replace, k == TripTimelapse);
        return;
    }
    if (k == TripVideo || (k == Segment && shown.spansClips())) {
        runJoined(clip, shown, k == TripVideo, replace);
        return;
    }
    if (k == Segment || k == Timelapse) {
        // Made and connected once, then reused. Connecting for each export would call finish()
        // several times for one result.
        if (!segment) {
            segment = new SegmentExporter(this);
            connect(segment, &SegmentExporter::progressChanged, progress, &QProgressBar::setValue);
            connect(segment, &SegmentExporter::finished, this, [this](bool ok) {
                finish(ok, ok ? segment->notice() : segment->errorString());
            });
        }
        SegmentExporter::Request r;
        r.source = clip;
        r.target = out;
        const SegmentMarks::Range range = shown.marks.range(shown.lengthMs);
        r.inMs = range.fromMs;
        r.outMs = range.toMs;
        r.overlay = overlay->isChecked();
        // 0 means no timelapse.
        r.timelapse = k == Timelapse ? factor->value() : 0;
        // The layout is needed only where the picture is drawn anew; a plain cut goes without
        // layout, composition and encoder.
        if (r.overlay || r.timelapse != 0) {
            QString why;
            const auto layout = OverlayLayout::load(layoutChoice(), &why);
            if (!layout) {
                finish(false, extraText(ExtraText::OverlayBadLayout).arg(why));
                return;
            }
            r.layout = *layout;
            r.composition = composition();
            // VA-API where its test encode works, else x264 (quick when
            // there is no VA-API encoder, as on most machines).
            r.encoder = VideoEncoderChoice::choose(QStringLiteral("auto"), nullptr).value_or(VideoEncoderChoice());
        }
        r.overwrite = replace;
        r.telemetryShiftMs = shown.telemetryShiftMs;
        // A refused start sends its reason from here, so that `running` is cleared and the
        // controls come back.
        if (!segment->start(r))
            finish(false, segment->errorString());
        return;
    }
    if (k == Report) {
        // The pictures come from the players, on this thread; the writing goes aside.
        const IncidentReport::Data data = ctx.reportData ? ctx.reportData() : IncidentReport::Data();
        // The work gets copies of what it needs and does not touch the dialog's fields from the
        // worker thread.
        runInWorker([data, out, replace, go = workProgress()] {
            // A cancel before the write keeps the file the user agreed to replace.
            if (!go(0))
                return QStringLiteral("cancelled");
            QString error;
            return IncidentReport::writePdf(out, data, replace, &error) ? QString() : error;
        }, replace);
        return;
    }
    const TrackFormat f = TrackFormat(format->currentData().toInt());
    const bool trip = k == TripTrack;
    const qint64 shift = shown.telemetryShiftMs;
    runInWorker([clip, out, f, trip, replace, shift, go = workProgress()] {
        QVector<::ClipTrack> tracks;
        // The trip is looked up and read in the worker, as it may hold many clips. The first clip
        // that fails ends the export, and nothing has been written by then.
        for (const QString& path : trip ? ::ClipTrack::tripOf(clip) : QStringList{clip}) {
            QString error;
            auto t = ::ClipTrack::load(path, readClipLengthMs(path).value_or(0), &error, shift);
            if (!t)
                return error;
            tracks.append(*t);
        }
        const QByteArray bytes = TrackWriter::write(f, tracks, UtcOffset::system());
        // Last look at the stop flag before the target is touched. The text only has to be
        // non-empty, since an empty result means success; after a cancel it is not shown.
        if (!go(0))
            return QStringLiteral("cancelled");
        QString error;
        OutputFile::write(out, bytes, replace, &error);
        // Empty when the write went well, which runInWorker() takes as success.
        return error;
    }, replace);
}

// The package's work in the worker thread, the report's pictures taken
// here first (the players live on this thread).
void ExportDialog::startEvidence()
{
    // Set here because startExport() branches off before it sets it; the finish() calls below need
    // it.
    running = true;
    progress->setValue(0);
    status->setText(extraText(ExtraText::ExportRunning));
    updateControls();
    EvidencePackage::Request r;
    r.telemetryShiftMs = shown.telemetryShiftMs;
    r.folder = target;
    r.momentMs = shown.positionMs;
    if (shown.spansClips()) {
        // Across clips of the trip; the report's moment is the one on
        // screen, or the range's nearest end when the screen is outside it.
        const Span span = spanOf(shown);
        if (!span.error.isEmpty()) {
            finish(false, span.error);
            return;
        }
        r.clips = span.clips;
        r.fromMs = span.inMs;
        // Without an out mark the last clip's length ends the range; 1 ms is used where that
        // length cannot be read.
        r.toMs = span.outMs ? *span.outMs : readClipLengthMs(span.clips.back()).value_or(1);
        // With three clips, a screen position of 5 becomes clip 2 and the moment the range's end;
        // -1 becomes clip 0 and the moment the range's start.
        r.momentClip = qBound(0, span.onScreen, int(span.clips.size()) - 1);
        if (span.onScreen != r.momentClip)
            r.momentMs = span.onScreen < 0 ? r.fromMs : r.toMs;
    } else {
        r.clips = QStringList{shown.clipPath};
        const SegmentMarks::Range range = shown.marks.range(shown.lengthMs);
        r.fromMs = range.fromMs;
        r.toMs = range.toMs;
    }
    const bool onScreen = QFileInfo(r.clips[r.momentClip]).canonicalFilePath() == QFileInfo(shown.clipPath).canonicalFilePath();
    const qint64 last = r.clips.size() - 1;
    // Only the first clip is cut at its start and only the last at its end. For a range from 40000
    // ms in clip 0 to 10000 ms in clip 2, a moment at 5000 ms in clip 0 moves to 40000, while
    // 55000 ms in clip 1 stays. With a single clip both limits hold.
    const qint64 lowest = r.momentClip == 0 ? r.fromMs : 0;
    const qint64 highest = r.momentClip == last ? r.toMs : std::numeric_limits<qint64>::max();
    r.momentMs = qBound(lowest, r.momentMs, highest);
    // The report of the moment on screen as the viewer shows it; when that
    // lies outside the range, of the range's nearest moment from the file.
    if (ctx.reportData && onScreen && r.momentMs == shown.positionMs)
        r.report = ctx.reportData();
    else
        r.report = EvidencePackage::reportOfClip(r.clips[r.momentClip], r.momentMs, r.telemetryShiftMs);
    runInWorker([r, report = workProgress()] {
        EvidencePackage package;
        if (package.run(r, report))
            return QString();
        // A run that fails without an error text was cancelled. It must still return some text, or
        // runInWorker() would take it for a finished package.
        return package.errorString().isEmpty() ? QStringLiteral("cancelled") : package.errorString();
    });
}

// The clips of the trip on screen, from the clip list's rule, one after the
// other: all of them, or the marked range across them.
void ExportDialog::startTripTimelapse(bool replace, bool whole)
{
    ::TripTimelapse::Request r;
    // For the whole trip the request keeps its default range and layout; the marks and the layout
    // box count only for a marked range.
    if (whole) {
        r.clips = ::ClipTrack::tripOf(shown.clipPath);
    } else {
        const Span span = spanOf(shown);
        if (!span.error.isEmpty()) {
            finish(false, span.error);
            return;
        }
        r.clips = span.clips;
        r.inMs = span.inMs;
        r.outMs = span.outMs;
        // The layout box stands for the segment's timelapse, across clips too.
        QString why;
        r.layout = OverlayLayout::load(layoutChoice(), &why);
        if (!r.layout) {
            finish(false, extraText(ExtraText::OverlayBadLayout).arg(why));
            return;
        }
    }
    r.factor = factor->value();
    r.target = target;
    r.overwrite = replace;
    r.telemetryShiftMs = shown.telemetryShiftMs;
    runInWorker([r, report = workProgress()] {
        ::TripTimelapse timelapse;
        if (timelapse.run(r, report))
            return QString();
        return timelapse.errorString().isEmpty() ? QStringLiteral("cancelled") : timelapse.errorString();
    });
}

// Makes a new stop flag for each export and leaves it in stopWork for cancelExport(). A cancelled
// worker that is still busy keeps its own flag, so starting another export does not set it going
// again.
std::function<bool(int)> ExportDialog::workProgress()
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopWork = stop;
    QPointer<QProgressBar> bar(progress);
    return [stop, bar](int permille) {
        // Called in the worker, this is queued to the bar's own thread, where widgets must be
        // changed; the bar is checked again there because it may be gone by then.
        QMetaObject::invokeMethod(bar, [bar, permille] {
            if (bar)
                bar->setValue(permille);
        });
        // False asks the work to stop.
        return !*stop;
    };
}

// `work` returns an empty text for success and a message for anything else. `replaced` says that
// the user agreed to overwrite a file, which decides what happens to a result that comes after a
// cancel.
void ExportDialog::runInWorker(std::function<QString()> work, bool replaced)
{
    // Shared without a lock: the worker writes it before it ends, and the dialog reads it only
    // after the thread has finished.
    auto result = std::make_shared<QString>();
    QThread* thread = QThread::create([work, result] { *result = work(); });
    worker = thread;
    const QString out = target;
    // With the dialog as context the handler runs in the dialog's thread, and not at all once the
    // dialog is destroyed.
    connect(thread, &QThread::finished, this, [this, thread, result, out, replaced] {
        thread->deleteLater();
        // Cancelled meanwhile: the file (or package) it wrote is not wanted,
        // unless it took the place of one (the old is gone: keep the new).
        if (!running || out != target) {
            if (replaced)
                return;
            // Only an empty result means that the target was written, so after a failure nothing
            // is deleted. A package is a folder and has to go with its contents.
            if (result->isEmpty() && QFileInfo(out).isDir())
                QDir(out).removeRecursively();
            else if (result->isEmpty())
                QFile::remove(out);
            return;
        }
        finish(result->isEmpty(), *result);
    });
    thread->start();
}

// Tries to join without re-encoding first. When the clips differ and the user agrees, it calls
// itself once more with `reencode` set.
void ExportDialog::runJoined(const QString& clip, const Moment& m, bool whole, bool replace, bool reencode)
{
    const std::function<bool(int)> report = workProgress();
    // Taken right after workProgress() made it, so both lambdas look at this run's flag even when
    // a later export has replaced stopWork.
    const auto stop = stopWork;
    auto result = std::make_shared<QString>();
    auto differs = std::make_shared<bool>(false);
    const QString out = target;
    // The capture copies the clip path and the moment although they come in as references, so the
    // thread does not depend on the caller's objects.
    QThread* thread = QThread::create([=] {
        // The trip's clips in recording order; a piece across clips runs
        // from the in mark's clip (or the one on screen) to the out mark's.
        JoinedExporter::Request r;
        r.target = out;
        r.overwrite = replace;
        r.reencode = reencode;
        r.telemetryShiftMs = m.telemetryShiftMs;
        if (whole) {
            r.sources = ::ClipTrack::tripOf(clip);
        } else {
            const Span span = spanOf(m);
            if (!span.error.isEmpty()) {
                *result = span.error;
                return;
            }
            r.sources = span.clips;
            r.inMs = span.inMs;
            r.outMs = span.outMs;
        }
        JoinedExporter joiner;
        const bool ok = joiner.run(r, report);
        if (!ok)
            *result = *stop ? QString() : joiner.errorString();
        *differs = !ok && joiner.differs();
    });
    worker = thread;
    connect(thread, &QThread::finished, this, [=] {
        thread->deleteLater();
        if (*stop)
            return; // cancelled: finish() has told the user, the partial file is gone
        // `running` stays set between the two tries, so the controls remain locked; the second try
        // gets its own stop flag. If the user declines, the first try's error is reported as the
        // failure.
        if (*differs && ctx.confirmReencode && ctx.confirmReencode(*result)) {
            progress->setValue(0);
            runJoined(clip, m, whole, replace, true);
            return;
        }
        finish(result->isEmpty(), *result);
    });
    thread->start();
}

void ExportDialog::cancelExport()
{
    if (!running)
        return;
    // The segment exporter ends the run through its own signal, so finish() must not be called
    // here as well.
    if (segment && segment->isRunning()) {
        segment->cancel(); // emits finished(false) with no error
        return;
    }
    // A track or a report takes moments; its result is dropped when it
    // ends. A package or a join stops between two pieces of its work.
    if (stopWork)
        *stopWork = true;
    // Reported at once, without waiting for the thread. Its handler later finds `running` false
    // and cleans up what was written.
    finish(false, QString());
}

// An empty message means a plain success when `ok` is true and a cancel when it is false.
void ExportDialog::finish(bool ok, const QString& message)
{
    if (!running)
        return;
    // Cleared before updateControls() and the signal, so that the controls are enabled again and a
    // receiver of the signal can start the next export.
    running = false;
    if (ok) {
        progress->setValue(1000);
        // A note on success: what the file could not carry.
        const QString done = extraText(ExtraText::ExportDone).arg(QDir::toNativeSeparators(target));
        status->setText(message.isEmpty() ? done : done + QLatin1Char('\n') + message);
    } else {
        progress->setValue(0);
        status->setText(message.isEmpty() ? extraText(ExtraText::ExportCancelled)
                                          : extraText(ExtraText::ExportFailed).arg(message));
    }
    updateControls();
    emit exportFinished(ok);
}

void ExportDialog::reject()
{
    // Esc or the window's close while it runs cancels the work first.
    if (running)
        cancelExport();
    // Closes without waiting for a cancelled worker; only the destructor waits for it.
    QDialog::reject();
}
