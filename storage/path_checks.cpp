/*
 * Looks for ".." among the slash-separated parts of a path.
 */
#include "storage/path_checks.h"

namespace vd {

bool hasParentComponent(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Compares the whole component, so "a..b" and "..." pass.
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace vd
