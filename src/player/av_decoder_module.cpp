#include "av_audio_decoder.h"
#include "av_video_decoder.h"

#include <glib.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

// The folder of the running program.
std::string programFolder()
{
    gchar* target = g_file_read_link("/proc/self/exe", nullptr);
    if (!target)
        return std::string();
    gchar* folder = g_path_get_dirname(target);
    std::string result = folder;
    g_free(folder);
    g_free(target);
    return result;
}

struct Registered {
    bool video = false;
    bool audio = false;
    gboolean (*takesVideo)(const GstCaps*) = nullptr;
};

Registered openModule()
{
    Registered registered;
    const std::string folder = programFolder();
    if (folder.empty())
        return registered;
    for (const char* relative : {QB731_AVDEC_INSTALLED, QB731_AVDEC_BUILT}) {
        const std::string path = folder + "/" + relative + "/qb731avdec.so";
        // Never closed: the element's type stays registered for the process.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        using Register = int (*)();
        auto enter = [module](const char* name) {
            auto entry = reinterpret_cast<Register>(dlsym(module, name));
            return entry && entry();
        };
        registered.video = enter("qb731_register_av_video_decoder");
        registered.audio = enter("qb731_register_av_audio_decoder");
        registered.takesVideo
            = reinterpret_cast<gboolean (*)(const GstCaps*)>(dlsym(module, "qb731_av_video_decoder_takes"));
        break;
    }
    return registered;
}

const Registered& registration()
{
    static Registered registered;
    static std::once_flag once;
    std::call_once(once, [] { registered = openModule(); });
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
    return r.video && r.takesVideo && r.takesVideo(caps);
}

bool registerAvAudioDecoder()
{
    return registration().audio;
}
