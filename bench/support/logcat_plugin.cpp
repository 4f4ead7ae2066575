#include "bench/support/logcat_plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "host/files.h"

namespace vdbench {

std::string absoluteBuildDir() {
    const char* dir = getenv("VESTRAD_BUILD_DIR");
    std::string build = dir != nullptr ? dir : "build";
    char* absolute = realpath(build.c_str(), nullptr);
    if (absolute == nullptr)
        abort();
    build = absolute;
    free(absolute);
    return build;
}

void copyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    if (!in)
        abort();
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    chmod(to.c_str(), mode);
}

std::unique_ptr<Module> loadEnabledModule(const char* library, Module::moduleConfig& config) {
    void* handle = host::dlopen(library, RTLD_LAZY);
    if (handle == nullptr)
        abort();
    auto getModule = reinterpret_cast<GetModuleFn>(dlsym(handle, "getModule"));
    std::unique_ptr<Module> module(getModule());
    config.name = module->getName();
    module->addConfigBoolean(config, "Enable Module", "true");
    module->init(config);
    return module;
}

std::string fileTail(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char buffer[4096];
    off_t size = lseek(fd, 0, SEEK_END);
    off_t from = size > static_cast<off_t>(sizeof(buffer)) ? size - sizeof(buffer) : 0;
    ssize_t n = pread(fd, buffer, sizeof(buffer), from);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

}  // namespace vdbench
