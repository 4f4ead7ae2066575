// Device folders and files opened without following links.
//
// A plug-in's folders live on storage that apps and users can write, so a
// link planted in place of a folder or a file must not lead its writes, or
// its reads of system folders, anywhere else. Folders are walked one
// component at a time from the working folder (the device's "/") with
// O_NOFOLLOW, and files are opened relative to the folder's descriptor.
#pragma once

#include <string>

namespace vdplugin {

// A device folder path ("/sdcard/Tarvik/memory/") as a path relative to the
// working folder, ending in "/" ("sdcard/Tarvik/memory/"; "" for "/").
// False unless it is absolute and has no ".." component.
bool relativeFolder(const std::string& devicePath, std::string& folder);

// Opens the folder `relative` (as relativeFolder gives it) for use with the
// *at calls; with `create`, missing folders are made. -1 with errno set when
// a component is missing (and not made), not a folder, or a link.
int openFolder(const std::string& relative, bool create);

// Opens the regular file `name` of the folder `dirFd` for reading: no link,
// no FIFO or device (which could block or never end), -1 otherwise.
int openRegularFile(int dirFd, const char* name);

// Closes a descriptor on scope exit.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_;
};

}  // namespace vdplugin
