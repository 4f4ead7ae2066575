#include "modules/module_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/files.h"
#include "logging/vlog.h"
#include "modules/builtin_modules.h"
#include "modules/module_table.h"

namespace {

constexpr char kPluginPrefix[] = "lib_vd_";
constexpr size_t kPluginPrefixLength = sizeof(kPluginPrefix) - 1;
constexpr char kBaseVersion[] = "13.0.";
constexpr size_t kBaseVersionLength = sizeof(kBaseVersion) - 1;

// Opens one plug-in library and checks its module; null when it is refused.
Module* loadPlugin(const LifecycleHold& held, const char* folder, const char* entryName) {
    VLOGD("vd so file found: %s", entryName);
    std::string path = std::string(folder) + entryName;
    dlerror();  // forget any earlier error, so the text below is this call's
    void* handle = host::dlopen(path.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        int err = errno;
        const char* error = dlerror();
        VLOGE("name is %s", entryName);
        // A path the host layer refuses never reaches the loader.
        VLOGE("got an error %s", error != nullptr ? error : strerror(err));
        return nullptr;
    }
    VLOGD("post open");
    void* symbol = dlsym(handle, "getModule");
    const char* error = dlerror();
    if (error != nullptr || symbol == nullptr) {
        VLOGE("got an error %s", error != nullptr ? error : "getModule not found");
        return nullptr;  // the library stays loaded
    }
    VLOGD("after getModule");
    GetModuleFn getModule = reinterpret_cast<GetModuleFn>(symbol);
    Module* module = getModule();
    if (module == nullptr) {
        VLOGE("got an error %s: getModule returned no module", entryName);
        return nullptr;
    }
    ModuleTable::keep(module);
    HostedModule hosted(module);
    const char* version = hosted.getVersion(held);
    if (strncmp(version, kBaseVersion, kBaseVersionLength) != 0) {
        VLOGE("Module: %s is using a different base version and cannot be loaded. Needed base "
              "version %sX.X, actual version %s",
              hosted.getName(held), kBaseVersion, version);
        return nullptr;  // abandoned, never freed
    }
    if (hosted.shouldLoad(held) != 0) {
        VLOGI("Module: %s is present but not loaded based off of the module determination",
              hosted.getName(held));
        return nullptr;
    }
    return module;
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
        Module* module = loadPlugin(held, folder, entry->d_name);
        if (module == nullptr)
            continue;
        modules.appendRecord(held, HostedModule(module));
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
