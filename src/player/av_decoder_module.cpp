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

bool openModule()
{
    const std::string folder = programFolder();
    if (folder.empty())
        return false;
    for (const char* relative : {QB731_AVDEC_INSTALLED, QB731_AVDEC_BUILT}) {
        const std::string path = folder + "/" + relative + "/qb731avdec.so";
        // Never closed: the element's type stays registered for the process.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        using Register = int (*)();
        auto enter = reinterpret_cast<Register>(dlsym(module, "qb731_register_av_video_decoder"));
        return enter && enter();
    }
    return false;
}

} // namespace

bool registerAvVideoDecoder()
{
    static bool registered = false;
    static std::once_flag once;
    std::call_once(once, [] { registered = openModule(); });
    return registered;
}
