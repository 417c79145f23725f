#include "player.h"

#include "clips/clip.h"
#include "player/clip_graph_builder.h"
#include "player/memory_trim.h"
#include "player/renderer_surface.h"
#include "player/sample_handler.h"
#include "player/sound_volume.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

int processChannelCount = 0;

// How long a command waits at most for the pipeline to settle: a seek while
// paused takes some 30 ms, a broken file fails at once; only a wedged
// pipeline (or a sanitizer build) comes near this bound.
constexpr int SettleTimeoutMs = 5000;

// A step lands this far inside its frame, never on the frame's start: frame
// times rounded to the ns (qtdemux's 33,333,333 and 33,333,334 ns at 30 fps)
// let a frame end a ns or two after the next one starts, and an accurate seek
// to that start keeps the frame before it, on one track and not the other.
constexpr qint64 InsideFrameNs = 1000;

// Timestamps and the 666,666-unit step are rounded to the unit, and a step
// leaves the position just inside its frame: a frame that starts this close
// after a target counts as starting at it.
constexpr qint64 FrameSlackUnits = 20; // 2 us, twice InsideFrameNs

// How often the open clip's file is looked at. A file deleted while it
// plays stays readable through the open handle to the very end; this is how
// the player learns of it at once.
constexpr int FileWatchMs = 250;

// Above this rate the sound is muted: time-stretched speech turns to noise.
constexpr double MaxSoundRate = 2.0;

QSize outputSizeFor(QSize shown, QSize video);

} // namespace

Player::Player(QObject* parent)
    : QObject(parent)
{
    connect(&SoundVolume::instance(), &SoundVolume::changed, this, &Player::applyVolume);
    fileWatch.setInterval(FileWatchMs);
    connect(&fileWatch, &QTimer::timeout, this, &Player::watchFile);
}

Player::~Player()
{
    close();
}

int Player::channelCount()
{
    return processChannelCount;
}

void Player::setChannelCount(int count)
{
    processChannelCount = count;
}

bool Player::open(const Clip* clip, SampleHandler* const* handlers, RendererSurface* owner)
{
    if (!clip)
        return false;
    const QString path = clip->filePath();
    const int result = openGraph(*clip, handlers, owner);
    whyNotOpened = result >= 0 ? OpenFailure::None : openFailureOf(path, result);
    if (result >= 0) {
        openClip = clip;
        openedPath = path;
        openedSize = QFileInfo(path).size();
        fileSuspect = false;
        fileWatch.start();
    }
    return result >= 0;
}

OpenFailure Player::openFailureOf(const QString& path, int result)
{
    // The file first: a clip pulled away or locked fails to parse too.
    if (!QFileInfo::exists(path))
        return OpenFailure::Missing;
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        return OpenFailure::Unreadable;
    return result == ClipGraphBuilder::Failed ? OpenFailure::NoVideo : OpenFailure::NotPlayable;
}

int Player::openGraph(const Clip& clip, SampleHandler* const* handlers, RendererSurface* owner)
{
    const QString path = clip.filePath();
    stopped = false;
    paused = false;
    ended = false;
    atStart = true;
    rate = 1.0;
    failed = false;
    graph = GstRef<GstPipeline>::sink(GST_PIPELINE(gst_pipeline_new(nullptr)));
    if (!graph)
        return ClipGraphBuilder::NoComponent;
    ++generation;
    ClipGraphBuilder builder;
    for (int c = 0; c < Channels; ++c)
        builder.setChannelDecoded(c, decodingWanted(c));
    builder.setPlanarFramesAllowed(planarFrames);
    auto handlerFor = [handlers](int c) { return handlers ? handlers[c] : nullptr; };
    std::vector<ClipGraphBuilder::File> files;
    for (const ClipFile& f : clip.files())
        files.push_back({f.file.absoluteFilePath(), f.offsetMs * 1000000});
    const bool several = files.size() > 1;
    if (several || ClipGraphBuilder::isMp4Layout(path)) {
        if (const int result = several ? builder.buildFilesGraph(graph.get(), files) : builder.buildMp4Graph(graph.get(), path);
            result < 0) {
            close();
            return result;
        }
        const int count = builder.channelCount();
        processChannelCount = count;
        for (int c = 0; c < std::min(count, int(Channels)); ++c) {
            grabbers[c] = builder.takeGrabber(c);
            renderers[c] = builder.takeRenderer(c);
            gates[c] = builder.takeGate(c);
            if (renderers[c])
                sizes[c] = builder.videoSize(c);
            rates[c] = builder.frameRate(c);
            if (grabbers[c] && handlerFor(c))
                grabbers[c]->setCallback(handlerFor(c));
        }
        for (int c = 0; c < Channels; ++c) {
            if (renderers[c])
                setBlackPicture(c, builder.videoSize(c));
        }
    } else {
        // The result is not looked at: an AVI clip without sound plays
        // silently, one whose video cannot be built opens without pictures.
        builder.buildAviGraph(graph.get(), path);
        processChannelCount = 1;
        grabbers[0] = builder.takeGrabber(0);
        renderers[0] = builder.takeRenderer(0);
        gates[0] = builder.takeGate(0);
        if (renderers[0])
            sizes[0] = builder.videoSize(0);
        rates[0] = builder.frameRate(0);
        if (grabbers[0] && handlerFor(0))
            grabbers[0]->setCallback(handlerFor(0));
        setBlackPicture(0, builder.videoSize(0));
        if (renderers[0] && owner)
            renderers[0]->attach(owner);
    }
    volume = builder.takeVolume();
    applyVolume(SoundVolume::instance().value());
    watchBus();
    // The sizes and the handlers are in place: the first frame may come.
    builder.releasePads();
    // The pipeline goes on to its first picture by itself: nothing here
    // waits for it, so the window stays responsive while the decoder starts.
    // What needs the picture (picture(), seeks) waits then.
    duration = builder.durationNs();
    // The preroll's and the last clip's frames are let go by now or soon.
    scheduleMemoryTrim();
    return ClipGraphBuilder::Ok;
}

void Player::close()
{
    fileWatch.stop();
    openClip = nullptr;
    openedPath.clear();
    openedSize = -1;
    // Detached first: the handlers read `sizes` on the streaming threads.
    for (int c = 0; c < Channels; ++c) {
        if (grabbers[c])
            grabbers[c]->setCallback(nullptr);
        sizes[c] = QSize(0, 0);
        rates[c] = FrameRate();
    }
    rate = 1.0;
    stop();
    if (graph) {
        unwatchBus();
        gst_element_set_state(GST_ELEMENT(graph.get()), GST_STATE_NULL);
    }
    for (int c = 0; c < Channels; ++c) {
        gates[c].reset();
        grabbers[c].reset();
        renderers[c].reset();
    }
    volume.reset();
    graph.reset();
    ++generation;
    scheduleMemoryTrim();
}

bool Player::continueWith(Player& next, SampleHandler* const* handlers)
{
    if (!next.graph || &next == this)
        return false;
    RendererSurface* shownOn[Channels] = {};
    for (int c = 0; c < Channels; ++c) {
        shownOn[c] = renderers[c] ? renderers[c]->surface() : nullptr;
        // After this returns the old clip's frames reach no handler.
        if (grabbers[c])
            grabbers[c]->setCallback(nullptr);
        if (next.grabbers[c])
            next.grabbers[c]->setCallback(nullptr);
    }
    if (graph)
        unwatchBus();
    next.unwatchBus();
    // What belongs to a pipeline changes hands; the holds, the decoding on
    // demand and the planar choice belong to the player.
    std::swap(graph, next.graph);
    std::swap(volume, next.volume);
    for (int c = 0; c < Channels; ++c) {
        std::swap(grabbers[c], next.grabbers[c]);
        std::swap(renderers[c], next.renderers[c]);
        std::swap(gates[c], next.gates[c]);
        std::swap(pictures[c], next.pictures[c]);
        std::swap(blackSizes[c], next.blackSizes[c]);
        std::swap(sizes[c], next.sizes[c]);
        std::swap(rates[c], next.rates[c]);
    }
    std::swap(openClip, next.openClip);
    std::swap(stopped, next.stopped);
    std::swap(paused, next.paused);
    std::swap(ended, next.ended);
    std::swap(atStart, next.atStart);
    std::swap(rate, next.rate);
    std::swap(duration, next.duration);
    std::swap(failed, next.failed);
    std::swap(openedPath, next.openedPath);
    std::swap(openedSize, next.openedSize);
    // Each watches the file it holds now, from a clean look.
    fileSuspect = next.fileSuspect = false;
    if (graph)
        fileWatch.start();
    else
        fileWatch.stop();
    // Messages of either pipeline still on their way are of the past.
    ++generation;
    ++next.generation;
    watchBus();
    if (next.graph)
        next.watchBus();
    for (int c = 0; c < Channels; ++c) {
        // The old picture goes and the new one comes within this call, so
        // no paint falls between them.
        if (VideoRenderer* old = next.renderers[c].get(); old && old->surface())
            old->attach(nullptr);
        if (renderers[c] && shownOn[c]) {
            renderers[c]->attach(shownOn[c]);
            renderers[c]->setOutputSize(outputSizeFor(shownOn[c]->videoGeometry().size(), sizes[c]));
        }
        if (grabbers[c] && handlers && handlers[c])
            grabbers[c]->setCallback(handlers[c]);
        updateGate(c);
    }
    return true;
}

bool Player::setState(GstState state)
{
    if (!graph)
        return false;
    return gst_element_set_state(GST_ELEMENT(graph.get()), state) != GST_STATE_CHANGE_FAILURE;
}

void Player::waitSettled(int timeoutMs) const
{
    if (graph)
        gst_element_get_state(GST_ELEMENT(graph.get()), nullptr, nullptr, GstClockTime(timeoutMs) * GST_MSECOND);
}

bool Player::run()
{
    if (!graph)
        return false;
    stopped = false;
    paused = false;
    atStart = false;
    return setState(GST_STATE_PLAYING);
}

bool Player::pause()
{
    if (!graph)
        return false;
    const bool wasRunning = isRunning();
    stopped = false;
    paused = false;
    const bool ok = setState(GST_STATE_PAUSED);
    paused = true;
    if (ok && wasRunning)
        alignChannels();
    return ok;
}

void Player::alignChannels()
{
    // Paused from playing, each sink holds the frame that reached it next:
    // a channel whose decoder fell behind (a busy machine) holds an earlier
    // moment than the front. The moment on screen is the front's; the others
    // are brought to it by the same accurate seek a frame step makes.
    waitSettled(SettleTimeoutMs);
    qint64 start = 0, length = 0;
    if (ended || !shownFrame(&start, &length))
        return;
    const qint64 moment = start + InsideFrameNs;
    bool apart = false;
    for (int c = 1; c < Channels && !apart; ++c) {
        if (!grabbers[c] || (gates[c] && !gates[c]->isOpen()))
            continue;
        qint64 at = 0, span = 0;
        apart = !grabbers[c]->currentTiming(&at, &span) || at > moment
                || at + (span > 0 ? span : length) <= moment;
    }
    if (apart)
        seekNs(moment);
}

bool Player::stop()
{
    if (!graph)
        return false;
    // Stopped keeps the pipeline prerolled (PAUSED) so the picture and the
    // position stay; only the flags tell it from paused.
    const bool ok = setState(GST_STATE_PAUSED);
    stopped = true;
    paused = false;
    return ok;
}

bool Player::seekToStart()
{
    if (!graph)
        return false;
    stopped = false;
    paused = false;
    // Right after the open the pipeline already stands at the start: a seek
    // would only preroll it a second time.
    return atStart || seekUnits(0);
}

bool Player::stepBack()
{
    if (!graph)
        return false;
    waitSettled(SettleTimeoutMs); // a pause asked for just now ends on the frame it shows
    return seekToFrameAtOrAfter(positionUnits() - FrameStepUnits);
}

bool Player::stepForward()
{
    if (!graph)
        return false;
    waitSettled(SettleTimeoutMs);
    return seekToFrameAtOrAfter(positionUnits() + FrameStepUnits);
}

bool Player::shownFrame(qint64* startNs, qint64* lengthNs) const
{
    // The grabber passed the sink's frame last: the one on screen once paused.
    return grabbers[0] && (!gates[0] || gates[0]->isOpen()) && grabbers[0]->currentTiming(startNs, lengthNs);
}

bool Player::stepFrames(int frames)
{
    if (!graph)
        return false;
    waitSettled(SettleTimeoutMs);
    qint64 start = 0, length = 0;
    const bool shown = shownFrame(&start, &length);
    const FrameRate r = rates[0];
    if (!r.isValid()) {
        // No rate announced: the shown frame's own length is the step.
        if (!shown || length <= 0)
            return false;
        return seekNs(frames > 0 ? start + frames * length + InsideFrameNs
                                 : start + (frames + 1) * length - InsideFrameNs);
    }
    // From the frame on screen: after playing, the clock's position may still
    // be a frame or more (at high speed) before it.
    const qint64 from = shown ? r.nearestFrameNs(start) : r.frameAt(positionUnits(), FrameSlackUnits);
    const qint64 last = r.frameAtOrAfter(durationUnits(), FrameSlackUnits) - 1;
    const qint64 target = std::clamp<qint64>(from + frames, 0, std::max<qint64>(last, 0));
    if (!seekNs(target > 0 ? r.frameStartNs(target) + InsideFrameNs : 0))
        return false;
    // The stream's own times decide: a frame that starts later than the rate
    // says (times rounded to the ms, say) leaves the one before it on screen,
    // and the next frame is the one.
    if (shownFrame(&start, &length) && length > 0 && r.nearestFrameNs(start) < target)
        return seekNs(start + length + InsideFrameNs);
    return true;
}

bool Player::seekToFrameAtOrAfter(qint64 target)
{
    target = std::max<qint64>(target, 0);
    const FrameRate r = rates[0];
    const qint64 index = r.isValid() ? r.frameAtOrAfter(target, FrameSlackUnits) : 0;
    if (!seekNs(!r.isValid() ? target * 100 : index > 0 ? r.frameStartNs(index) + InsideFrameNs : 0))
        return false;
    // The stream's own timestamps decide: when the frame shown still starts
    // before the target (a rate that is not quite the stream's, variable
    // timing), the next frame is the one.
    qint64 start = 0, length = 0;
    if (shownFrame(&start, &length) && length > 0 && start + FrameSlackUnits * 100 < target * 100)
        return seekNs(start + length + InsideFrameNs);
    return true;
}

bool Player::seekMs(int ms)
{
    if (!graph)
        return false;
    return seekUnits(qint64(ms) * 10000);
}

bool Player::seekUnits(qint64 units)
{
    return seekNs(std::max<qint64>(units, 0) * 100);
}

bool Player::seekNs(qint64 position)
{
    // GStreamer has no negative positions: a step back past the start lands on it.
    const gint64 ns = std::max<qint64>(position, 0);
    // A seek sent while the open's preroll is still under way can be lost
    // (the demuxer's pads may not be linked yet): let the preroll finish first.
    waitSettled(SettleTimeoutMs);
    const bool ok = gst_element_seek(GST_ELEMENT(graph.get()), rate, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                                     ns, GST_SEEK_TYPE_NONE, 0);
    if (ok) {
        ended = false;
        atStart = ns == 0 && rate == 1.0;
        waitSettled(SettleTimeoutMs);
    }
    return ok;
}

int Player::setRate(double value)
{
    if (!graph || value <= 0.0)
        return -1;
    if (value == rate)
        return 0;
    waitSettled(SettleTimeoutMs); // as for seekUnits: not while the open still prerolls
    const gint64 position = positionNs();
    const bool ok = gst_element_seek(GST_ELEMENT(graph.get()), value, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, 0);
    if (!ok)
        return -1;
    rate = value;
    atStart = false;
    if (volume)
        g_object_set(volume.get(), "mute", gboolean(rate > MaxSoundRate), nullptr);
    for (auto& r : renderers)
        if (r)
            r->setLateFramesDropped(rate > 1.0);
    return 0;
}

bool Player::isSoundMuted() const
{
    gboolean muted = FALSE;
    if (volume)
        g_object_get(volume.get(), "mute", &muted, nullptr);
    return muted;
}

qint64 Player::durationUnits() const
{
    if (!graph)
        return 0;
    gint64 ns = 0;
    // Until the first picture the sinks may not answer yet; the demuxer
    // told the length at the open.
    if (!gst_element_query_duration(GST_ELEMENT(graph.get()), GST_FORMAT_TIME, &ns) || ns < 0)
        ns = duration;
    return std::max<gint64>(ns, 0) / 100;
}

qint64 Player::positionUnits() const
{
    if (!graph)
        return 0;
    // After the end the position is the duration exactly, so "position ==
    // duration" marks the end of a clip.
    if (ended)
        return durationUnits();
    return positionNs() / 100;
}

qint64 Player::positionNs() const
{
    gint64 ns = 0;
    if (!gst_element_query_position(GST_ELEMENT(graph.get()), GST_FORMAT_TIME, &ns) || ns < 0)
        return 0;
    // Paused after playing, the sink holds the frame that was due next: the
    // picture is ahead of the clock's position (by several frames at high
    // speed). The position is the picture's, inside its frame.
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    qint64 start = 0, length = 0;
    if (gst_element_get_state(GST_ELEMENT(graph.get()), &state, &pending, 0) == GST_STATE_CHANGE_SUCCESS
        && state == GST_STATE_PAUSED && shownFrame(&start, &length) && ns < start)
        ns = start + InsideFrameNs;
    return ns;
}

qint64 Player::positionMs() const
{
    return positionUnits() / 10 / 1000;
}

qint64 Player::durationMs() const
{
    return durationUnits() / 10 / 1000;
}

bool Player::isRunning() const
{
    if (!graph)
        return false;
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    if (gst_element_get_state(GST_ELEMENT(graph.get()), &state, &pending, 0) == GST_STATE_CHANGE_FAILURE)
        return false;
    return pending == GST_STATE_VOID_PENDING ? state == GST_STATE_PLAYING : pending == GST_STATE_PLAYING;
}

QSize Player::channelSize(int channel) const
{
    return channel >= 0 && channel < Channels ? sizes[channel] : QSize(0, 0);
}

FrameRate Player::frameRate(int channel) const
{
    return channel >= 0 && channel < Channels ? rates[channel] : FrameRate();
}

void Player::setBlackPicture(int channel, QSize size)
{
    // Made when first asked for: few clips are ever snapshot, and the C
    // library may hand out a 1080p frame's 6 MB from a used heap, where it
    // zeroes every page.
    pictures[channel] = Frame();
    blackSizes[channel] = size;
}

Frame* Player::picture(int channel, bool refresh)
{
    if (channel < 0 || channel >= Channels)
        return nullptr;
    if (!blackSizes[channel].isEmpty()) {
        pictures[channel] = makeBlackFrame(blackSizes[channel]);
        blackSizes[channel] = QSize();
    }
    if (!refresh || !grabbers[channel])
        return &pictures[channel];
    // A channel nobody shows is not decoded: for its picture it is, once.
    ChannelGate* gate = gates[channel].get();
    const bool closed = gate && !gate->isOpen();
    if (closed) {
        gate->setOpen(true);
        seekUnits(positionUnits());
    }
    waitSettled(SettleTimeoutMs); // right after an open, the first picture is on its way
    if (!grabPicture(*grabbers[channel], pictures[channel]))
        pictures[channel] = Frame();
    if (closed)
        gate->setOpen(false);
    return &pictures[channel];
}

void Player::setPlanarFramesAllowed(bool allowed)
{
    planarFrames = allowed;
    for (auto& grabber : grabbers) {
        if (grabber)
            grabber->setPlanarAllowed(allowed);
    }
}

void Player::setDecodeOnDemand(bool on)
{
    onDemand = on;
    for (int c = 0; c < Channels; ++c)
        updateGate(c);
}

void Player::holdChannel(int channel)
{
    if (channel < 0 || channel >= Channels)
        return;
    ++holders[channel];
    updateGate(channel);
}

void Player::releaseChannel(int channel)
{
    if (channel < 0 || channel >= Channels || holders[channel] == 0)
        return;
    --holders[channel];
    updateGate(channel);
}

bool Player::decodingWanted(int channel) const
{
    return !onDemand || holders[channel] > 0;
}

bool Player::isChannelDecoded(int channel) const
{
    return channel >= 0 && channel < Channels && gates[channel] && gates[channel]->isOpen();
}

void Player::updateGate(int channel)
{
    ChannelGate* gate = gates[channel].get();
    const bool wanted = decodingWanted(channel);
    if (!gate || gate->isOpen() == wanted)
        return;
    // A sink takes its new preroll rule only at the next flush: closed while
    // the pipeline still prerolls (right after an open), it would wait for a
    // frame that no longer comes, and every later seek with it.
    if (!wanted)
        waitSettled(SettleTimeoutMs);
    gate->setOpen(wanted);
    // The decoder starts again from a key frame: an accurate seek to where
    // the clip is brings the channel to the frame the others show.
    if (wanted)
        seekUnits(positionUnits());
}

VideoRenderer* Player::renderer(int channel) const
{
    return channel >= 0 && channel < Channels ? renderers[channel].get() : nullptr;
}

namespace {

// The size a renderer delivers its frames at for a surface rectangle: the
// rectangle's when it is smaller than the video, so the pipeline scales down
// in the same pass as it converts; otherwise the native frame, which the
// surface scales up when it paints.
QSize outputSizeFor(QSize shown, QSize video)
{
    if (shown.isEmpty() || video.isEmpty() || shown.width() > video.width() || shown.height() > video.height())
        return QSize();
    return shown;
}

} // namespace

VideoRenderer* Player::placedRenderer(RendererSurface* owner, int channel)
{
    VideoRenderer* r = renderer(channel);
    if (r && owner && r->surface() != owner) {
        // One channel per surface: a channel shown there before gives it up
        // first, so its leaving cannot clear the frame of the new one.
        for (auto& other : renderers) {
            if (other && other.get() != r && other->surface() == owner)
                other->attach(nullptr);
        }
        r->attach(owner);
    }
    return r;
}

bool Player::showVideo(RendererSurface* owner, const QRect& rect, int channel)
{
    VideoRenderer* r = placedRenderer(owner, channel);
    if (!r || !owner)
        return false;
    owner->setVideoGeometry(rect);
    owner->setVideoVisible(true);
    r->setOutputSize(outputSizeFor(rect.size(), channelSize(channel)));
    return true;
}

void Player::moveVideo(RendererSurface* owner, int left, int top, int channel)
{
    if (placedRenderer(owner, channel) && owner)
        owner->moveVideo(left, top);
}

void Player::resizeVideo(RendererSurface* owner, int width, int height, int channel)
{
    VideoRenderer* r = placedRenderer(owner, channel);
    if (!r || !owner)
        return;
    owner->resizeVideo(width, height);
    r->setOutputSize(outputSizeFor(QSize(width, height), channelSize(channel)));
}

bool Player::hideVideo(int channel)
{
    VideoRenderer* r = renderer(channel);
    if (!r)
        return false;
    if (RendererSurface* s = r->surface())
        s->setVideoVisible(false);
    return true;
}

void Player::applyVolume(quint32 value)
{
    if (!volume)
        return;
    g_object_set(volume.get(), "volume", SoundVolume::gain(value), nullptr);
}

void Player::unwatchBus()
{
    BusRef bus(gst_pipeline_get_bus(graph.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

void Player::watchBus()
{
    BusRef bus(gst_pipeline_get_bus(graph.get()));
    // Handler first: from here on nothing stays queued on the bus, where a
    // message would keep its source (and so the pipeline) alive.
    gst_bus_set_sync_handler(bus.get(), &Player::busSync, this, nullptr);
    // Drops what the build left behind; popped rather than flushed, as a
    // flushing bus would also lose what is posted meanwhile.
    while (MessageRef(gst_bus_pop(bus.get())))
        ;
}

GstBusSyncReply Player::busSync(GstBus*, GstMessage* message, gpointer self)
{
    // Any thread: only hand over to the GUI thread. Returning DROP gives the
    // message to us; it is released here, and no GStreamer object travels
    // to the GUI thread, so a closed pipeline is never kept alive by a call
    // still waiting in the event queue.
    const MessageRef owned(message);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR)
        return GST_BUS_DROP;
    QString detail;
    bool readError = false;
    if (type == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (error) {
            detail = QString::fromUtf8(error->message);
            readError = error->domain == GST_RESOURCE_ERROR;
            g_error_free(error);
        }
    }
    auto* player = static_cast<Player*>(self);
    const bool eos = type == GST_MESSAGE_EOS;
    const quint64 generation = player->generation.load();
    QMetaObject::invokeMethod(
        player,
        [player, eos, readError, detail, generation] { player->handleMessage(eos, readError, detail, generation); },
        Qt::QueuedConnection);
    return GST_BUS_DROP;
}

bool Player::fileChanged(PlaybackFailure* reason) const
{
    const QFileInfo now(openedPath);
    if (!now.exists()) {
        *reason = PlaybackFailure::Missing;
        return true;
    }
    if (now.size() < openedSize) {
        *reason = PlaybackFailure::Shortened;
        return true;
    }
    return false;
}

void Player::watchFile()
{
    PlaybackFailure reason = PlaybackFailure::Missing;
    if (!graph || failed || !fileChanged(&reason)) {
        fileSuspect = false;
        return;
    }
    // Seen twice in a row: a card being taken out is told first by its
    // unmount, which closes the clip without a failure.
    if (std::exchange(fileSuspect, true))
        fail(reason, QStringLiteral("the file changed while open"));
}

void Player::fail(PlaybackFailure reason, const QString& detail)
{
    stop();
    if (failed)
        return;
    failed = true;
    emit playbackFailed(reason, detail);
}

void Player::handleMessage(bool eos, bool readError, const QString& detail, quint64 from)
{
    if (from != generation || !graph || failed)
        return;
    PlaybackFailure reason = PlaybackFailure::Damaged;
    if (eos) {
        // A file cut short or gone ends the stream early, which the framework
        // reports as a plain end; so does data that breaks off.
        constexpr qint64 EndSlackUnits = 10000000; // 1 s
        const qint64 reached = positionUnits();
        if (fileChanged(&reason) || reached < durationUnits() - EndSlackUnits) {
            fail(reason, QStringLiteral("the stream ended early"));
            return;
        }
        ended = true;
        emit endOfStream();
        return;
    }
    if (!fileChanged(&reason) && readError)
        reason = PlaybackFailure::Unreadable;
    fail(reason, detail);
}
