#include "channel_gate.h"

ChannelGate::ChannelGate(PadRef decoderInput, GstElement* renderSink)
    : pad(std::move(decoderInput))
    , sink(ElementRef::ref(renderSink))
{
}

ChannelGate::~ChannelGate()
{
    setOpen(true);
}

void ChannelGate::setOpen(bool open)
{
    if (open == isOpen() || !pad)
        return;
    if (open) {
        gst_pad_remove_probe(pad.get(), probe);
        probe = 0;
    } else {
        probe = gst_pad_add_probe(
            pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
    }
    // Read by the sink at its next state change or flush: a closed channel's
    // sink commits its state without a frame.
    if (sink)
        g_object_set(sink.get(), "async", gboolean(open), nullptr);
}
