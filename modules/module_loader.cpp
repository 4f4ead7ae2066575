#include "modules/module_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/files.h"
#include "logging/vlog.h"
#include "modules/builtin_modules.h"
#include "modules/module_table.h"
#include "modules/plugin_thread.h"

namespace {

constexpr char kPluginPrefix[] = "lib_vd_";
constexpr size_t kPluginPrefixLength = sizeof(kPluginPrefix) - 1;
constexpr char kBaseVersion[] = "13.0.";
constexpr size_t kBaseVersionLength = sizeof(kBaseVersion) - 1;

// What opening a library found. Owned by the opening, which may outlive the
// wait for it.
struct Opening {
    bool done = false;  // getModule was called
    Module* module = nullptr;
};

// Opens one library and calls its getModule, on `thread`: its constructors
// and getModule are the plug-in's code, bounded as its calls are.
Module* openPlugin(PluginThread& thread, const std::string& path, const char* entryName) {
    auto opening = std::make_shared<Opening>();
    std::string name = entryName;
    bool returned = thread.run(
            [opening, path, name] {
                dlerror();  // forget any earlier error, so the text below is this call's
                void* handle = host::dlopen(path.c_str(), RTLD_LAZY);
                if (handle == nullptr) {
                    int err = errno;
                    const char* error = dlerror();
                    VLOGE("name is %s", name.c_str());
                    // A path the host layer refuses never reaches the loader.
                    VLOGE("got an error %s", error != nullptr ? error : strerror(err));
                    return;
                }
                VLOGD("post open");
                void* symbol = dlsym(handle, "getModule");
                const char* error = dlerror();
                if (error != nullptr || symbol == nullptr) {
                    VLOGE("got an error %s", error != nullptr ? error : "getModule not found");
                    return;  // the library stays loaded
                }
                VLOGD("after getModule");
                opening->module = reinterpret_cast<GetModuleFn>(symbol)();
                opening->done = true;
            },
            moduleCallLimit());
    if (!returned) {
        VLOGE("Module %s: loading did not return within %.1f s; the library is left out", entryName,
              std::chrono::duration<double>(moduleCallLimit()).count());
        return nullptr;
    }
    if (opening->done && opening->module == nullptr)
        VLOGE("got an error %s: getModule returned no module", entryName);
    return opening->module;
}

// Loads one plug-in library and checks its module; an empty handle when it
// is refused. Every call of the plug-in runs on a thread of its own.
HostedModule loadPlugin(const LifecycleHold& held, const char* folder, const char* entryName) {
    VLOGD("vd so file found: %s", entryName);
    std::string path = std::string(folder) + entryName;
    // Only regular files: opening a FIFO would wait for a writer. A link is
    // followed, and host::dlopen refuses one whose target leaves the device.
    struct stat st;
    bool found = host::stat(path.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        const char* why = found ? "not a regular file" : strerror(errno);
        VLOGE("name is %s", entryName);
        VLOGE("got an error %s", why);
        return HostedModule();
    }
    auto thread = std::make_unique<PluginThread>();
    Module* module = openPlugin(*thread, path, entryName);
    if (module == nullptr)
        return HostedModule();
    ModuleTable::keep(module);
    HostedModule hosted(module, std::move(thread), entryName);
    const char* version = hosted.getVersion(held);
    if (version == nullptr)
        return HostedModule();  // it overran, which it logged
    if (strncmp(version, kBaseVersion, kBaseVersionLength) != 0) {
        const char* name = hosted.getName(held);
        VLOGE("Module: %s is using a different base version and cannot be loaded. Needed base "
              "version %sX.X, actual version %s",
              name != nullptr ? name : entryName, kBaseVersion, version);
        return HostedModule();  // abandoned, never freed
    }
    int refused = hosted.shouldLoad(held);
    if (hosted.failed(held))
        return HostedModule();
    if (refused != 0) {
        const char* name = hosted.getName(held);
        VLOGI("Module: %s is present but not loaded based off of the module determination",
              name != nullptr ? name : entryName);
        return HostedModule();
    }
    return hosted;
}

}  // namespace

int buildModuleTable(ModuleTable& modules, const char* folder) {
    // Every module call below holds the lifecycle lock; configMutex is taken
    // only for the table itself, never across a call.
    LifecycleHold held(modules.lifecycle);
    auto* settings = new VestradModule(modules.service);
    ModuleTable::keep(settings);
    modules.appendRecord(held, hostVestradModule(settings));

    DIR* dir = host::opendir(folder);
    if (dir == nullptr) {
        VLOGE("Error trying to open %s", folder);
        return -1;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, kPluginPrefix, kPluginPrefixLength) != 0)
            continue;
        HostedModule module = loadPlugin(held, folder, entry->d_name);
        if (module.identity() == nullptr || !modules.appendRecord(held, module))
            continue;
        VLOGD("Post create");
    }
    closedir(dir);

    {
        vd::LockGuard<vd::Mutex> lock(modules.configMutex);
        // VestradModule stays first; the plug-ins are ordered by name, byte-wise.
        std::sort(modules.records.begin() + 1, modules.records.end(),
                  [](const modulePair& a, const modulePair& b) {
                      return strcmp(a.config.name, b.config.name) < 0;
                  });
    }
    modules.appendRecord(held, HostedModule(ModuleTable::keep(new OneTouchModule())));
    size_t count = modules.count();

    // Each module declares its settings on its own configuration, which the
    // table then takes. The table is complete, so its records stay where
    // they are from here on.
    Module::moduleConfig* lts = nullptr;
    for (size_t i = 0; i < count; ++i) {
        HostedModule module = modules.moduleAt(i);
        VLOGD("vd so loaded init them: %s", module.configuration(held).name);
        modules.initRecord(held, i);
        if (strcmp(module.configuration(held).name, "LTSModule") == 0)
            lts = &module.configuration(held);
    }
    if (lts != nullptr) {
        std::vector<HostedModule> all;
        {
            vd::LockGuard<vd::Mutex> lock(modules.configMutex);
            for (auto& record : modules.records)
                all.push_back(record.module);
        }
        for (HostedModule& module : all)
            module.setLtsConfig(held, lts);
    }
    return 0;
}
