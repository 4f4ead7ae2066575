#include "storage/card_root.h"

#include "base/utf8_text.h"
#include "logging/vlog.h"
#include "storage/path_checks.h"
#include "storage/paths.h"

namespace vd {

bool isAcceptableCardRoot(const std::string& root) {
    // The root becomes part of stored log folders, which must stay UTF-8.
    return root.size() <= kMaxRootLength && !hasParentComponent(root) && isValidUtf8(root);
}

}  // namespace vd

std::string getSDCARD_path(vd::ServiceAccess& access) {
    android::sp<Ivd_service> service = access.serviceOrLog(nullptr);
    if (service == nullptr)
        return vd::kInternalRoot;
    std::string path;
    if (service->getSDcardPath(path) != 0)
        return vd::kInternalRoot;
    // The callers delete below this root, so one that climbs out is refused.
    if (vd::hasParentComponent(path)) {
        VLOGE("getSDCARD_path::refusing card path %s", path.c_str());
        return vd::kInternalRoot;
    }
    return path;
}
