#include "composition_choice.h"

namespace {

enum class Asked { Auto, Software, OpenGL };

Asked asked(const QByteArray& choice)
{
    const QByteArray c = choice.trimmed().toLower();
    if (c == "software")
        return Asked::Software;
    if (c == "opengl")
        return Asked::OpenGL;
    return Asked::Auto;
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
    if (!input.quickBackend.trimmed().isEmpty())
        return Composition::Inherited;
    if (!input.glAvailable || isSoftwareRenderer(input.glRenderer))
        return Composition::Software;
    return Composition::OpenGL;
}
