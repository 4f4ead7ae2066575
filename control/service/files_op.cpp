/*
 * Lists the files in the daemon's and its modules' folders and adds up the space they use by
 * module. The modules come from the document the daemon sent last; without a readable one, an
 * empty document is used.
 */
#include "control/service/files_op.h"

#include <map>

#include "control/service/device_state.h"
#include "control/service/log_files.h"

namespace vdservice {

namespace {

// Upper limit handed to walkFolders(), which reports through `truncated` whether the list was cut
// short.
constexpr size_t kMaxFiles = 20000;

std::vector<ModuleFolder> foldersOf(const DaemonView& view) {
    return moduleFolders(lastDocument(view));
}

}  // namespace

std::vector<std::string> downloadFolders(const DaemonView& view) {
    return listedFolders(storageRoot(), daemonFolder(), foldersOf(view));
}

// Takes one copy of the view and one module list, so the folders walked and the owners assigned
// rest on the same document even if the daemon reports meanwhile.
OpResult filesOp(OpContext& ctx) {
    DaemonView view = ctx.link.view();
    std::vector<ModuleFolder> modules = foldersOf(view);
    std::string own = daemonFolder();
    std::vector<std::string> folders = listedFolders(storageRoot(), own, modules);
    bool truncated = false;
    std::vector<LogFile> files = walkFolders(folders, kMaxFiles, truncated);

    // The counters are json_int_t because json_pack() reads that type for "I".
    struct Use {
        json_int_t bytes = 0;
        json_int_t count = 0;
    };
    std::map<std::string, Use> use;
    Use other;
    json_int_t total = 0;
    json_t* list = json_array();
    for (const LogFile& f : files) {
        std::string module = owningModule(f.path, own, modules);
        // Files without an owning module are summed in `other`. With files of 100 and 50 bytes in
        // one module and 10 in none, the module shows 150 bytes and 2 files, `other` 10 and 1, and
        // the total is 160.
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
        // Indexing creates a zero entry for a module without files, so it is still listed, with 0
        // bytes.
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
    // Sums just the files listed, so it is a lower bound when `truncated` is true.
    result.result.set("total_bytes", json_integer(total));
    result.result.set("truncated", json_boolean(truncated));
    return result;
}

}  // namespace vdservice
