// Loading a module as the host loads it: the platform's library loader, the
// one place that knows how the host opens a module file and finds its
// exported functions.

#include "host_api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

#if defined(_WIN32)

void *loadLibrary(const std::string &path, std::string *error)
{
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr && error != nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void *>(library);
}

void *findSymbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(void *library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

#else

void *loadLibrary(const std::string &path, std::string *error)
{
    // Symbols resolved at once, so a module with a missing import fails
    // here and not in the middle of a run; kept local, so that two modules
    // cannot see each other's functions.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char *reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + path;
    }
    return library;
}

void *findSymbol(void *library, const char *name)
{
    return dlsym(library, name);
}

void unloadLibrary(void *library)
{
    dlclose(library);
}

#endif

Module::Module(const std::string &path)
{
    handle_ = loadLibrary(path, &error_);
    if (handle_ == nullptr) {
        return;
    }
    mexFunction_ = reinterpret_cast<MexFunction>(findSymbol(handle_, "mexFunction"));
    apiVersion_ =
        reinterpret_cast<ApiVersionFunction>(findSymbol(handle_, "mexfilerequiredapiversion"));
    if (mexFunction_ == nullptr) {
        error_ = path + " does not export mexFunction";
    }
}

Module::~Module()
{
    if (handle_ != nullptr) {
        unloadLibrary(handle_);
    }
}

}  // namespace host
