// A folder beside a test's device root: where links planted in the device
// point, so a test can show that nothing was written, followed or read there.
#pragma once

#include <string>
#include <vector>

namespace vdtest {

class OutsideFolder {
  public:
    // Creates `deviceRoot` + "-outside"; removed again with the object.
    explicit OutsideFolder(const std::string& deviceRoot);
    ~OutsideFolder();
    OutsideFolder(const OutsideFolder&) = delete;
    OutsideFolder& operator=(const OutsideFolder&) = delete;

    const std::string& path() const { return path_; }
    // The host path of `name` in the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    // Content of `name`; empty when missing.
    std::string read(const std::string& name) const;
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

  private:
    std::string path_;
};

}  // namespace vdtest
