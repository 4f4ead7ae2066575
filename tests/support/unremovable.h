// Files that the kernel refuses to remove, so that a test can show what a
// deletion does with a removal that really fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vdtest {

class Unremovable {
  public:
    Unremovable() = default;
    // Makes everything removable again, so the device root can go.
    ~Unremovable();
    Unremovable(const Unremovable&) = delete;
    Unremovable& operator=(const Unremovable&) = delete;

    // Makes the host file `path` unremovable: immutable (as chattr +i) where
    // the file system and the user allow it; otherwise, for a user other
    // than root, by taking the write permission of its folder (every file in
    // that folder then stays). False when neither works; why() says why.
    bool protect(const std::string& path);
    const std::string& why() const { return why_; }

  private:
    std::vector<std::string> immutable_;
    std::vector<std::pair<std::string, unsigned>> folderModes_;
    std::string why_;
};

}  // namespace vdtest
