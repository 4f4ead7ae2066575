/*
 * Scans the built-in asset table for an exact path match, after turning "/" into "/index.html";
 * the result points into that table.
 */
#include "control/console/console_assets.h"

namespace vdconsole {

const Asset* findAsset(const std::string& path) {
    std::string name = path == "/" ? "/index.html" : path;
    for (size_t i = 0; i < kAssetCount; ++i) {
        if (name == kAssets[i].path)
            return &kAssets[i];
    }
    return nullptr;
}

}  // namespace vdconsole
