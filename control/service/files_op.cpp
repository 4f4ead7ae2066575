/*
 * Lists, opens and compares the files kept in the folders of the daemon and its modules. Nothing
 * is cached: each call works out the folders anew from the storage root, the daemon's mode and the
 * last document in the given view, then walks them. Listing and download start from the same
 * folder set and both add the archives left in the normal-mode folder, so what is listed can also
 * be requested. A snapshot covers the folders of both modes, and two of them, taken before and
 * after an operation, give the files it removed.
 */
#include "control/service/files_op.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "control/service/device_state.h"
#include "control/service/log_files.h"
#include "host/files.h"
#include "storage/name_patterns.h"
#include "storage/paths.h"

namespace vdservice {

namespace {

constexpr size_t kMaxFiles = 20000;

// With no readable document, the modules are those that an empty document yields.
std::vector<ModuleFolder> foldersOf(const DaemonView& view) {
    return moduleFolders(lastDocument(view));
}

}  // namespace

// The set follows the current mode, so it can differ between two calls with the same view.
std::vector<std::string> downloadFolders(const DaemonView& view) {
    return listedFolders(storageRoot(), daemonFolder(), foldersOf(view));
}

namespace {

// Without a slash this is npos, and the caller's + 1 wraps it to 0, which makes the whole path the
// name.
size_t slashOf(const std::string& path) {
    return path.rfind('/');
}

bool isArchiveName(const std::string& name) {
    return vd::matchesPrefixAnySuffix(name, "SecureBackup", ".zip") ||
           vd::matchesPrefixAnySuffix(name, "ZqBugreport-", ".zip");
}

}  // namespace

std::vector<LogFile> archiveFiles() {
    std::string folder = storageRoot() + vd::kNormalModeFolder;
    std::vector<LogFile> archives;
    // In normal mode this folder is the daemon's own and is walked with the others; returning its
    // archives too would list and count them twice.
    if (daemonFolder() == folder)
        return archives;  // listed already
    bool truncated = false;
    for (LogFile& f : walkFolders({folder}, kMaxFiles, truncated)) {
        std::string name = f.path.substr(f.path.rfind('/') + 1);
        // The sizes add up only for a file directly in the folder. With "/sdcard/Tarvik/" (15) and
        // "SecureBackup1.zip" (17), a path of 32 passes, while the same name below "old/" has 36
        // and is left out.
        if (f.path.size() == folder.size() + name.size() && isArchiveName(name))
            archives.push_back(std::move(f));
    }
    return archives;
}

int openDownload(const std::string& devicePath, const DaemonView& view, std::string& error) {
    int fd = openListedFile(devicePath, downloadFolders(view), error);
    if (fd >= 0)
        return fd;
    // Outside the listed folders only a path equal to a found archive is opened, so other files
    // beside it stay out of reach. When none matches, `error` keeps the reason of the first
    // attempt.
    for (const LogFile& archive : archiveFiles()) {
        if (archive.path == devicePath) {
            std::string folder = devicePath.substr(0, devicePath.rfind('/') + 1);
            return openListedFile(devicePath, {folder}, error);
        }
    }
    return -1;
}

// Both modes' folders are walked whatever the current mode is, so a mode switch between two
// snapshots does not make files look removed.
FileSnapshot snapshotFiles(const DaemonView& view) {
    std::string root = storageRoot();
    std::vector<std::string> folders =
            listedFolders(root, root + vd::kNormalModeFolder, foldersOf(view));
    std::string secure = root + vd::kSecureModeFolder;
    bool inside = false;
    // A listed folder that is a prefix of the secure one already covers it.
    for (const std::string& f : folders)
        inside = inside || secure.compare(0, f.size(), f) == 0;
    if (!inside)
        folders.push_back(secure);
    bool truncated = false;
    FileSnapshot snapshot;
    for (LogFile& f : walkFolders(folders, kMaxFiles, truncated))
        snapshot.files[f.path] = f;
    return snapshot;
}

// Groups the missing files by folder; the caller owns the returned array.
json_t* removedFiles(const FileSnapshot& before, const FileSnapshot& after) {
    struct Folder {
        json_int_t files = 0;
        json_int_t bytes = 0;
        json_t* names = nullptr;
    };
    std::map<std::string, Folder> folders;
    for (const auto& entry : before.files) {
        const LogFile& was = entry.second;
        auto now = after.files.find(entry.first);
        // A file of that name begun anew since (a capture that goes on) is
        // another file; but the daemon's document is never removed, only
        // replaced whole by its next version.
        if (now != after.files.end() &&
            (now->second.inode == was.inode ||
             was.path.compare(slashOf(was.path) + 1, std::string::npos, vd::kConfigFileName) == 0))
            continue;
        size_t slash = was.path.rfind('/');
        // The key keeps its trailing slash: "/sdcard/Tarvik/a.log" counts under "/sdcard/Tarvik/"
        // with the name "a.log".
        Folder& f = folders[was.path.substr(0, slash + 1)];
        if (f.names == nullptr)
            f.names = json_array();
        f.files += 1;
        f.bytes += was.size;
        // Only the names are capped: 25 removed files give a count of 25, their full bytes and at
        // most 20 names.
        if (json_array_size(f.names) < 20)
            json_array_append_new(f.names, json_string(was.path.substr(slash + 1).c_str()));
    }
    json_t* list = json_array();
    // "s:o" hands over the reference to `names`, so it is not released here.
    for (auto& entry : folders)
        json_array_append_new(list, json_pack("{s:s,s:I,s:I,s:o}", "folder", entry.first.c_str(),
                                              "files", entry.second.files, "bytes",
                                              entry.second.bytes, "names", entry.second.names));
    return list;
}

OpResult filesOp(OpContext& ctx) {
    DaemonView view = ctx.link.view();
    std::vector<ModuleFolder> modules = foldersOf(view);
    std::string own = daemonFolder();
    std::vector<std::string> folders = listedFolders(storageRoot(), own, modules);
    bool truncated = false;
    std::vector<RefusedFolder> refused;
    std::vector<LogFile> files = walkFolders(folders, kMaxFiles, truncated, &refused);

    struct Use {
        json_int_t bytes = 0;
        json_int_t count = 0;
    };
    std::map<std::string, Use> use;
    Use other;
    json_int_t total = 0;
    json_t* list = json_array();
    // The archives the daemon leaves outside the listed folders.
    for (LogFile& archive : archiveFiles())
        files.push_back(std::move(archive));
    // Sorting comes after the archives are added, so that they take their place by path.
    std::sort(files.begin(), files.end(),
              [](const LogFile& a, const LogFile& b) { return a.path < b.path; });
    for (const LogFile& f : files) {
        std::string module = owningModule(f.path, own, modules);
        // Each file counts once, under its module or under `other`, so these sums together make up
        // `total`.
        Use& u = module.empty() ? other : use[module];
        u.bytes += f.size;
        u.count += 1;
        total += f.size;
        json_array_append_new(
                list, json_pack("{s:s,s:I,s:I,s:o}", "path", f.path.c_str(), "size",
                                static_cast<json_int_t>(f.size), "mtime_ms",
                                static_cast<json_int_t>(f.mtimeMs), "module",
                                module.empty() ? json_null() : json_string(module.c_str())));
    }
    json_t* perModule = json_array();
    for (const ModuleFolder& m : modules) {
        // A module without files gets a zero entry here and still appears. The sums belong to the
        // module's name, so entries that share a name would each show the same sum.
        Use u = use[m.module];
        json_array_append_new(perModule,
                              json_pack("{s:s,s:s,s:I,s:I}", "module", m.module.c_str(), "folder",
                                        m.folder.c_str(), "bytes", u.bytes, "files", u.count));
    }
    json_t* listed = json_array();
    for (const std::string& f : folders)
        json_array_append_new(listed, json_string(f.c_str()));

    OpResult result;
    result.result.set("storage_root", storageRoot());
    result.result.set("folders", listed);
    result.result.set("files", list);
    result.result.set("use", perModule);
    result.result.set("other", json_pack("{s:I,s:I}", "bytes", other.bytes, "files", other.count));
    result.result.set("total_bytes", json_integer(total));
    result.result.set("truncated", json_boolean(truncated));
    json_t* notWalked = json_array();
    for (const RefusedFolder& r : refused)
        json_array_append_new(notWalked, json_pack("{s:s,s:s}", "folder", r.folder.c_str(), "error",
                                                   r.error.c_str()));
    result.result.set("refused", notWalked);
    return result;
}

}  // namespace vdservice
