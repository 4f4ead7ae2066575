#include "control/service/log_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "host/device_root.h"
#include "host/files.h"
#include "host/files_at.h"
#include "host/safe_files.h"

namespace vdservice {

namespace {

// Counted from the listed folder, which is depth 0: a folder 12 levels below it is still read, its
// subfolders are not.
constexpr int kMaxDepth = 12;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "/sdcard/Tarvik/" for a folder text with or without its final slash; empty
// for anything that is not a plain absolute path.
std::string folderOf(const std::string& text) {
    // "/sdcard/a" gives "/sdcard/a/", while "/sdcard/../data/", "/sdcard//a" and "relative/" give
    // an empty text. The added slash also ensures that the search for the next "/" below always
    // finds one.
    if (text.empty() || text[0] != '/')
        return "";
    std::string folder = text.back() == '/' ? text : text + "/";
    for (size_t at = 1; at < folder.size();) {
        size_t next = folder.find('/', at);
        std::string part = folder.substr(at, next - at);
        if (part.empty() || part == "." || part == "..")
            return "";
        at = next + 1;
    }
    return folder;
}

std::string shortName(const std::string& module) {
    std::string name = lower(module);
    const std::string suffix = "module";
    // The longer-than test leaves a module called just "Module" with the name "module" and not an
    // empty one.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

// Walks the open folder `dir` (at device path `folder`), each entry looked
// at and each folder below opened through its parent's descriptor.
void walk(DIR* dir, const std::string& folder, int depth, size_t limit, std::vector<LogFile>& files,
          bool& truncated) {
    std::vector<std::string> folders;
    int fd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + name;
        struct stat st;
        if (host::lstatAt(fd, name.c_str(), &st, path.c_str()) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(name);
        } else if (S_ISREG(st.st_mode)) {
            if (files.size() >= limit) {
                truncated = true;
                break;
            }
            LogFile file;
            file.path = path;
            file.size = static_cast<int64_t>(st.st_size);
            file.mtimeMs =
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            files.push_back(std::move(file));
        }
    }
    if (depth < kMaxDepth) {
        for (const std::string& name : folders) {
            if (truncated)
                break;
            std::string path = folder + name + "/";
            DIR* sub = host::openFolderAt(fd, name.c_str(), path.c_str());
            if (sub == nullptr)
                continue;
            walk(sub, path, depth + 1, limit, files, truncated);
            closedir(sub);
        }
    }
}

}  // namespace

std::vector<ModuleFolder> moduleFolders(const vdcontrol::Document& document) {
    std::vector<ModuleFolder> folders;
    for (const vdcontrol::ModuleSettings& m : document) {
        for (const vdcontrol::Setting& s : m.settings) {
            if (strcasecmp(s.name.c_str(), "Log Path") != 0 &&
                strcasecmp(s.name.c_str(), "Storage Directory") != 0)
                continue;
            std::string folder = folderOf(s.value);
            if (!folder.empty())
                folders.push_back({m.name, folder});
            // The first setting with either name decides for the module, even when its folder was
            // unusable; a later one is not tried.
            break;
        }
    }
    return folders;
}

// Keeps the list free of folders inside one another, so the walk meets no file twice. The final
// slash matters here: "/sdcard/Tarvikx/" does not count as inside "/sdcard/Tarvik/".
std::vector<std::string> listedFolders(const std::string& storageRoot,
                                       const std::string& daemonFolder,
                                       const std::vector<ModuleFolder>& modules) {
    std::vector<std::string> folders;
    std::string own = folderOf(daemonFolder);
    if (!own.empty())
        folders.push_back(own);
    std::string root = folderOf(storageRoot);
    for (const ModuleFolder& m : modules) {
        // A module that names the storage root itself is left out, as it would list everything on
        // the storage. Without a usable root only the daemon's folder remains.
        if (root.empty() || !startsWith(m.folder, root) || m.folder == root)
            continue;
        bool inside = false;
        for (const std::string& f : folders)
            inside = inside || startsWith(m.folder, f);
        if (inside)
            continue;
        // A folder listed before that lies inside this one is replaced.
        folders.erase(std::remove_if(folders.begin(), folders.end(),
                                     [&](const std::string& f) { return startsWith(f, m.folder); }),
                      folders.end());
        folders.push_back(m.folder);
    }
    return folders;
}

std::vector<LogFile> walkFolders(const std::vector<std::string>& folders, size_t limit,
                                 bool& truncated, std::vector<RefusedFolder>* refused) {
    truncated = false;
    std::vector<LogFile> files;
    for (const std::string& folder : folders) {
        if (truncated)
            break;
        DIR* dir = host::openFolderBelowRoot(folder);
        if (dir == nullptr) {
            if (errno != ENOENT && refused != nullptr)
                refused->push_back({folder, errno == ELOOP
                                                    ? "a link stands in the way; it is not followed"
                                                    : strerror(errno)});
            continue;
        }
        walk(dir, folder, 0, limit, files, truncated);
        closedir(dir);
    }
    std::sort(files.begin(), files.end(),
              [](const LogFile& a, const LogFile& b) { return a.path < b.path; });
    return files;
}

std::string owningModule(const std::string& path, const std::string& daemonFolder,
                         const std::vector<ModuleFolder>& modules) {
    size_t deepest = 0;
    std::vector<const ModuleFolder*> holders;
    for (const ModuleFolder& m : modules) {
        if (!startsWith(path, m.folder))
            continue;
        // A deeper folder discards the holders so far. Two folders of equal length that both begin
        // the path are the same folder, so `holders[0]` speaks for all of them below.
        if (m.folder.size() > deepest) {
            deepest = m.folder.size();
            holders.clear();
        }
        if (m.folder.size() == deepest)
            holders.push_back(&m);
    }
    if (holders.empty())
        return "";
    std::string folder = path.substr(0, path.rfind('/') + 1);
    bool byName = holders.size() > 1 || holders[0]->folder == folderOf(daemonFolder);
    // A folder with a single module that is not the daemon's own gives its files to that module
    // whatever they are called, also in its subfolders.
    if (!byName)
        return holders[0]->module;
    // Only a file directly in the shared folder is told apart by its name.
    if (folder != holders[0]->folder)
        return "";
    std::string name = lower(path.substr(path.rfind('/') + 1));
    // The first match in document order wins. "Kernel_log.txt" is lowered to "kernel_log.txt" and
    // so begins with "kernel" from "KernelModule".
    for (const ModuleFolder* m : holders) {
        std::string prefix = shortName(m->module);
        if (!prefix.empty() && startsWith(name, prefix))
            return m->module;
    }
    return "";
}

int openListedFile(const std::string& devicePath, const std::vector<std::string>& folders,
                   std::string& error) {
    const std::string* base = nullptr;
    for (const std::string& folder : folders) {
        if (startsWith(devicePath, folder) && devicePath.size() > folder.size())
            base = &folder;
    }
    std::string checked = folderOf(devicePath);
    if (base == nullptr || checked.empty()) {
        error = "not a log file: " + devicePath;
        return -1;
    }
    // From the listed folder down, each part opened through the one above,
    // none of them a link.
    DIR* dir = host::openFolderBelowRoot(*base);
    if (dir == nullptr) {
        error = "not a log file: " + devicePath;
        return -1;
    }
    std::string at = *base;
    size_t start = base->size();
    for (size_t slash = devicePath.find('/', start); slash != std::string::npos;
         slash = devicePath.find('/', start)) {
        std::string name = devicePath.substr(start, slash - start);
        at += name + "/";
        DIR* sub = host::openFolderAt(dirfd(dir), name.c_str(), at.c_str());
        closedir(dir);
        if (sub == nullptr) {
            error = "not a log file: " + devicePath;
            return -1;
        }
        dir = sub;
        start = slash + 1;
    }
    std::string name = devicePath.substr(start);
    int fd = host::openRegularFileAt(dirfd(dir), name.c_str(), devicePath.c_str());
    int saved = errno;
    closedir(dir);
    if (fd < 0) {
        error = saved == ENOENT ? "cannot open " + devicePath + ": " + strerror(saved)
                                : "not a log file: " + devicePath;
        return -1;
    }
    return fd;
}

}  // namespace vdservice
