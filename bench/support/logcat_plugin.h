// The reference logcat plug-in in a bench root, loaded as the daemon loads
// it, for the benchmarks of the log capture.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "Module"

namespace vdbench {

// The build tree ($VESTRAD_BUILD_DIR, else "build") as an absolute path:
// taken before benchRoot(), which makes the device root the working folder.
std::string absoluteBuildDir();

// Copies the file `from` (a host path) to `to` with `mode`; aborts when it
// cannot be read.
void copyFile(const std::string& from, const std::string& to, mode_t mode);

// Loads the plug-in at the device path `library`, names `config` after its
// module and initialises it enabled; aborts when it cannot be loaded.
std::unique_ptr<Module> loadEnabledModule(const char* library, Module::moduleConfig& config);

// The last 4 KiB of the file at `hostPath` ("" when it cannot be read).
std::string fileTail(const std::string& hostPath);

}  // namespace vdbench
