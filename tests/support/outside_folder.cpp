/*
 * Manages a scratch folder next to the device root, made by the constructor and removed with its
 * content by the destructor.
 */
#include "tests/support/outside_folder.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/device_root_fixture.h"

namespace vdtest {

OutsideFolder::OutsideFolder(const std::string& deviceRoot) : path_(deviceRoot + "-outside") {
    ::mkdir(path_.c_str(), 0700);
}

OutsideFolder::~OutsideFolder() {
    removeTree(path_);
}

void OutsideFolder::write(const std::string& name, const std::string& content) const {
    // Opening truncates, so a second write of the same name replaces the content.
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

std::string OutsideFolder::read(const std::string& name) const {
    // A missing file leaves the stream without data, which yields the empty result.
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> OutsideFolder::names() const {
    return folderNames(path_);
}

}  // namespace vdtest
