/*
 * Turns settings and the result of a renderer probe into a composition and its start-up switches.
 * Nothing here probes or keeps state. compositionNeedsProbe and displayCanBeProbed tell whether a
 * probe is wanted and possible, chooseComposition takes its result, and compositionSetup
 * translates the choice.
 */
#include "composition_choice.h"

#include <QList>

namespace {

enum class Asked { Auto, Software, OpenGL };

// Case and outer spaces are ignored, so " OpenGL " counts as "opengl". Empty or unknown words fall
// back to Auto.
Asked asked(const QByteArray& choice)
{
    const QByteArray c = choice.trimmed().toLower();
    if (c == "software")
        return Asked::Software;
    if (c == "opengl")
        return Asked::OpenGL;
    return Asked::Auto;
}

bool isSoftwareBackend(const QByteArray& quickBackend)
{
    return quickBackend.trimmed().toLower() == "software";
}

} // namespace

bool isSoftwareRenderer(const QString& glRenderer)
{
    // Mesa's llvmpipe, softpipe and swrast, and the software fallbacks other
    // systems report. A virtual GPU (virgl, SVGA3D) passes to a real one.
    static const char* const names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                        "gdi generic", "apple software renderer", "microsoft basic render"};
    for (const char* name : names) {
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool compositionNeedsProbe(const QByteArray& choice, const QByteArray& quickBackend)
{
    return asked(choice) == Asked::Auto && quickBackend.trimmed().isEmpty();
}

bool isHeadlessPlatform(const QByteArray& platform)
{
    // Only the part before the first colon counts: "offscreen:x" gives "offscreen". An empty value
    // is not headless.
    const QByteArray name = platform.split(':').first().trimmed().toLower();
    return name == "offscreen" || name == "minimal";
}

bool displayCanBeProbed(const QByteArray& platform, bool hasDisplayServer)
{
    return !isHeadlessPlatform(platform) && hasDisplayServer;
}

Composition chooseComposition(const CompositionInput& input)
{
    switch (asked(input.choice)) {
    case Asked::Software:
        return Composition::Software;
    case Asked::OpenGL:
        return Composition::OpenGL;
    case Asked::Auto:
        break;
    }
    // Comes before the renderer test because compositionNeedsProbe asks for no probe in this case.
    if (!input.quickBackend.trimmed().isEmpty())
        return Composition::Inherited;
    if (!input.glAvailable || isSoftwareRenderer(input.glRenderer))
        return Composition::Software;
    return Composition::OpenGL;
}

CompositionSetup compositionSetup(Composition chosen, const QByteArray& quickBackend, bool headless)
{
    // An inherited backend counts as software only when it is named "software"; any other name
    // keeps OpenGL on.
    const bool software =
        chosen == Composition::Software || (chosen == Composition::Inherited && isSoftwareBackend(quickBackend));
    CompositionSetup setup;
    setup.shareOpenGLContexts = !software;
    setup.chromiumGpu = !software && !headless;
    setup.platformOpenGL = !software;
    return setup;
}
