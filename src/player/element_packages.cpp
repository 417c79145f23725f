/*
 * Names the GStreamer elements that the registry lacks, each with the Debian package to install. A
 * fixed table maps factory to package; it is consulted only after a registry lookup has failed, so
 * it never decides whether an element is present.
 */
#include "element_packages.h"

#include <gst/gst.h>

#include <cstring>

namespace {

struct ElementPackage {
    const char* factory;
    const char* package;
};

// The elements the pipelines and the export build by name.
const ElementPackage kPackages[] = {
    {"filesrc", "libgstreamer1.0-0"},
    {"filesink", "libgstreamer1.0-0"},
    {"queue", "libgstreamer1.0-0"},
    {"appsink", "gstreamer1.0-plugins-base"},
    {"appsrc", "gstreamer1.0-plugins-base"},
    {"audioconvert", "gstreamer1.0-plugins-base"},
    {"audioresample", "gstreamer1.0-plugins-base"},
    {"decodebin", "gstreamer1.0-plugins-base"},
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"videoscale", "gstreamer1.0-plugins-base"},
    {"volume", "gstreamer1.0-plugins-base"},
    {"avidemux", "gstreamer1.0-plugins-good"},
    {"mp4mux", "gstreamer1.0-plugins-good"},
    {"qtdemux", "gstreamer1.0-plugins-good"},
    {"avdec_h264", "gstreamer1.0-libav"},
    {"textoverlay", "gstreamer1.0-x"},
};

} // namespace

QString packageOfElement(const char* factory)
{
    for (const ElementPackage& e : kPackages) {
        // Exact, case-sensitive match; factory must not be null.
        if (std::strcmp(e.factory, factory) == 0)
            return QString::fromLatin1(e.package);
    }
    return QString();
}

QString missingElements(const QList<const char*>& factories)
{
    QStringList missing;
    for (const char* factory : factories) {
        // Looks in the registry without making an element, so GStreamer must be initialised first.
        GstElementFactory* found = gst_element_factory_find(factory);
        if (found) {
            // The lookup returns an owned reference, which would leak if not dropped here.
            gst_object_unref(found);
            continue;
        }
        const QString package = packageOfElement(factory);
        // A factory without a table row is still reported, by its bare name: "textoverlay" and
        // "foo" both missing give "textoverlay (gstreamer1.0-x), foo".
        missing << (package.isEmpty() ? QString::fromLatin1(factory)
                                      : QStringLiteral("%1 (%2)").arg(QLatin1String(factory), package));
    }
    return missing.join(QLatin1String(", "));
}
