// The console page's files (page/), built into vd_service so that it serves
// them from wherever it runs.
#pragma once

#include <stddef.h>

#include <string>

namespace vdconsole {

struct Asset {
    const char* path;  // "/console.js"
    const char* type;  // its Content-Type
    const unsigned char* data;
    size_t size;
};

// The file served at `path` ("/" is the page itself); null when none is.
const Asset* findAsset(const std::string& path);

// Every file (generated at build time from page/).
extern const Asset kAssets[];
extern const size_t kAssetCount;

}  // namespace vdconsole
