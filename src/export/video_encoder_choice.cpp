/*
 * Picks an H.264 encoder by running candidates in real GStreamer pipelines. choose() maps the
 * asked name to a result and hands every GStreamer candidate to testEncode(), whose empty string
 * means success; other text ends up in the error or in the reason shown to the user. Nothing is
 * remembered between calls, so each call tests again and may block for seconds. GStreamer must be
 * initialised first.
 */
#include "export/video_encoder_choice.h"

#include "player/gst_ref.h"

#include <QStringList>

#include <gst/gst.h>

QStringList VideoEncoderChoice::names()
{
    // choose() compares against these same words, so a new name needs a branch there too.
    return {QStringLiteral("auto"), QStringLiteral("x264"), QStringLiteral("vaapi"), QStringLiteral("x264enc")};
}

QString VideoEncoderChoice::describe() const
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside a GStreamer message
    // is left as it is.
    return reason.isEmpty() ? QStringLiteral("encoder: %1").arg(name()) : QStringLiteral("encoder: %1 (%2)").arg(name(), reason);
}

QString VideoEncoderChoice::testEncode(const QString& element)
{
    GstElementFactory* factory = gst_element_factory_find(element.toUtf8().constData());
    if (!factory)
        return QStringLiteral("%1 is not installed").arg(element);
    gst_object_unref(factory);
    // A hardware encoder may be installed yet have no device, or refuse
    // this picture format: only a finished encode tells.
    GError* error = nullptr;
    // In the form the export takes it: length-prefixed, by h264parse where
    // it is installed (VA-API's encoders need it), else from the encoder.
    GstElementFactory* parse = gst_element_factory_find("h264parse");
    if (parse)
        gst_object_unref(parse);
    const QByteArray description = QStringLiteral("videotestsrc num-buffers=8 ! video/x-raw,format=I420,width=320,height=240,"
                                                  "framerate=30/1 ! %1 ! %2video/x-h264,stream-format=avc,alignment=au ! "
                                                  "fakesink")
                                       .arg(element, parse ? QStringLiteral("h264parse ! ") : QString())
                                       .toUtf8();
    ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.constData(), &error));
    // gst_parse_launch can return a pipeline and still set an error, so the error is checked
    // before the pointer.
    if (error) {
        const QString why = QString::fromUtf8(error->message);
        g_clear_error(&error);
        return why;
    }
    if (!pipeline)
        return QStringLiteral("cannot be set up");
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // GStreamer wants an element back in the NULL state before its last reference goes.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return QStringLiteral("does not start (no device?)");
    }
    BusRef bus(gst_element_get_bus(pipeline.get()));
    // Starting is usually asynchronous, so the verdict comes from the bus: end of stream, an
    // error, or null after five seconds.
    MessageRef m(gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    QString why;
    if (!m) {
        why = QStringLiteral("the test encode did not finish");
    } else if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_ERROR) {
        GError* err = nullptr;
        gst_message_parse_error(m.get(), &err, nullptr);
        why = err ? QString::fromUtf8(err->message) : QStringLiteral("the test encode failed");
        g_clear_error(&err);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return why;
}

std::optional<VideoEncoderChoice> VideoEncoderChoice::choose(const QString& asked, QString* error)
{
    VideoEncoderChoice c;
    if (asked == QLatin1String("x264")) {
        c.reason = QStringLiteral("asked for");
        return c;
    }
    if (asked == QLatin1String("x264enc")) {
        if (const QString why = testEncode(asked); !why.isEmpty()) {
            if (error)
                *error = QStringLiteral("x264enc cannot encode here: %1").arg(why);
            return std::nullopt;
        }
        c.kind = Kind::Gstreamer;
        c.element = asked;
        c.reason = QStringLiteral("asked for");
        return c;
    }
    if (asked != QLatin1String("auto") && asked != QLatin1String("vaapi")) {
        if (error)
            *error = QStringLiteral("unknown encoder '%1' (%2)").arg(asked, names().join(QLatin1String(", ")));
        return std::nullopt;
    }
    // "auto" and "vaapi" share this search and part only when both elements fail. The first that
    // works wins; the bus waits alone can take ten seconds.
    QStringList failures;
    for (const char* element : {"vah264enc", "vaapih264enc"}) {
        const QString why = testEncode(QLatin1String(element));
        if (why.isEmpty()) {
            c.kind = Kind::Gstreamer;
            c.element = QLatin1String(element);
            c.reason = QStringLiteral("VA-API, its test encode worked");
            return c;
        }
        failures << QStringLiteral("%1: %2").arg(QLatin1String(element), why);
    }
    if (asked == QLatin1String("vaapi")) {
        if (error)
            *error = QStringLiteral("no working VA-API encoder (%1)").arg(failures.join(QLatin1String("; ")));
        return std::nullopt;
    }
    // Falling back is not an error, so *error stays untouched and c keeps its default kind, X264.
    // With neither element installed the reason ends "vah264enc: vah264enc is not installed;
    // vaapih264enc: vaapih264enc is not installed".
    c.reason = QStringLiteral("no working VA-API encoder: %1").arg(failures.join(QLatin1String("; ")));
    return c;
}
