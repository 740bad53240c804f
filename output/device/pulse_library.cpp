#include "output/device/pulse_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace Vorn {

namespace {

std::string lastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

}  // namespace

const PulseLibrary* PulseLibrary::load(const std::string& name, std::string& reason) {
    // Loaded libraries are never unloaded, and their tables never destroyed: the library's
    // thread may still call through one while the program exits.
    static std::mutex guard;
    static auto& loaded = *new std::map<std::string, PulseLibrary>;
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto found = loaded.find(name); found != loaded.end()) {
        return &found->second;
    }

    // Its own symbols stay out of the program's global namespace: only this table reaches them.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        reason =
            "the sound server's client library could not be loaded (" + lastLoaderError() + ")";
        return nullptr;
    }
    PulseLibrary library;
    const char* missing = nullptr;
#define VORN_PULSE_RESOLVE(function)                                                  \
    library.function =                                                                \
        reinterpret_cast<decltype(library.function)>(dlsym(handle, "pa_" #function)); \
    if (library.function == nullptr && missing == nullptr) {                          \
        missing = "pa_" #function;                                                    \
    }
    VORN_PULSE_FUNCTIONS(VORN_PULSE_RESOLVE)
#undef VORN_PULSE_RESOLVE
    if (missing != nullptr) {
        // Nothing of it has run: it can go.
        dlclose(handle);
        reason = std::string("the sound server's client library lacks ") + missing;
        return nullptr;
    }
    return &loaded.emplace(name, library).first->second;
}

}  // namespace Vorn
