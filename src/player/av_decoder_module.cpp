/*
 * Loads the decoder module with dlopen and registers its video and audio elements through C entry
 * points looked up by name. module() keeps the one attempt to open it and registration() the one
 * attempt to register, failures included, so neither is retried. The path, the version line and
 * symbol lookups go through module() alone and register nothing.
 */
#include "av_decoder_module.h"

#include "av_audio_decoder.h"
#include "av_video_decoder.h"

#include <QtGlobal>

#include <glib.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

constexpr const char* kModuleName = "qb731avdec.so";

// The folder of the running program.
std::string programFolder()
{
    // Null when the link cannot be read; the empty result then makes openModule try no path.
    gchar* target = g_file_read_link("/proc/self/exe", nullptr);
    if (!target)
        return std::string();
    gchar* folder = g_path_get_dirname(target);
    std::string result = folder;
    g_free(folder);
    g_free(target);
    return result;
}

struct Module {
    void* handle = nullptr;
    std::string path;
    std::string looked; // the paths tried, for the note when none opened
};

Module openModule()
{
    Module module;
    const std::string folder = programFolder();
    for (const char* relative : {QB731_AVDEC_INSTALLED, QB731_AVDEC_BUILT}) {
        if (folder.empty())
            break;
        // Resolved against the program's folder, not the working directory: from /opt/bin, a
        // relative ../lib/x gives /opt/lib/x/qb731avdec.so.
        gchar* clean = g_canonicalize_filename((std::string(relative) + "/" + kModuleName).c_str(), folder.c_str());
        const std::string path = clean; // without the "/.."
        g_free(clean);
        // Never closed: the element's type stays registered for the process.
        module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module.handle) {
            module.path = path;
            return module;
        }
        module.looked += (module.looked.empty() ? "" : ", ") + path;
    }
    qWarning("%s was not found beside the program (looked in %s): the installed decoders play the clips",
             kModuleName, module.looked.empty() ? "no folder" : module.looked.c_str());
    return module;
}

const Module& module()
{
    static Module opened;
    static std::once_flag once;
    std::call_once(once, [] { opened = openModule(); });
    return opened;
}

struct Registered {
    bool video = false;
    bool audio = false;
    gboolean (*takesVideo)(const GstCaps*) = nullptr;
};

// Registers both elements on the first call, whichever was asked for. module() has its own
// once_flag, so calling it inside this call_once does not deadlock.
const Registered& registration()
{
    static Registered registered;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = module().handle;
        if (!handle)
            return;
        using Register = int (*)();
        auto enter = [handle](const char* name) {
            auto entry = reinterpret_cast<Register>(dlsym(handle, name));
            // A missing entry counts as not registered, like one that returns 0.
            return entry && entry();
        };
        registered.video = enter("qb731_register_av_video_decoder");
        registered.audio = enter("qb731_register_av_audio_decoder");
        registered.takesVideo
            = reinterpret_cast<gboolean (*)(const GstCaps*)>(dlsym(handle, "qb731_av_video_decoder_takes"));
    });
    return registered;
}

} // namespace

bool registerAvVideoDecoder()
{
    return registration().video;
}

bool avVideoDecoderTakes(const GstCaps* caps)
{
    const Registered& r = registration();
    // Without a registered video element the answer is false for any caps, and the module is not
    // asked.
    return r.video && r.takesVideo && r.takesVideo(caps);
}

bool registerAvAudioDecoder()
{
    return registration().audio;
}

std::string avDecoderModulePath()
{
    return module().path;
}

std::string avDecoderModuleLine()
{
    const Module& m = module();
    if (m.handle)
        return std::string("decoders: qb731avdec (") + m.path + ")";
    return std::string("decoders: the installed GStreamer decoders (") + kModuleName + " not found beside the program)";
}

void* avDecoderModuleSymbol(const char* name)
{
    // A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search the
    // whole process for the name.
    void* handle = module().handle;
    return handle ? dlsym(handle, name) : nullptr;
}
