// The device's "bugreportz" tool: collects a report of the host and the
// device root into a ZIP archive in the shell's bug-report folder and prints
// "OK:" and its device path, or "FAIL:" and a reason.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "host/device_root.h"
#include "host/properties.h"

namespace {

// The slash at the end is needed: main() appends the archive name directly, and listTree()
// compares folder paths that end in one.
const char kReportFolder[] = "/data/user_de/0/com.android.shell/files/bugreports/";

// Reads until the end instead of asking for the size first, as files in /proc report a size of 0.
// A file that cannot be opened gives an empty string. The limit is tested before each block of
// 65536 bytes: the default of 16 MiB is exactly 256 blocks, while a limit between two multiples is
// rounded up to the next.
std::string readHostFile(const std::string& path, size_t limit = 16 << 20) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    char buf[65536];
    while (in && data.size() < limit) {
        in.read(buf, sizeof(buf));
        // The last read usually comes up short and sets the stream's fail state, but gcount()
        // still tells how many bytes arrived, so the tail is kept.
        data.append(buf, static_cast<size_t>(in.gcount()));
    }
    return data;
}

// File names in the property folder supply the names, while the values come from property_get().
// Sorting makes two reports comparable, as readdir() promises no order.
std::string propertyDump(const std::string& root) {
    std::vector<std::string> names;
    if (DIR* dir = opendir((root + "/dev/__properties__").c_str())) {
        while (dirent* e = readdir(dir)) {
            if (host::isValidPropertyName(e->d_name))
                names.push_back(e->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    char value[PROPERTY_VALUE_MAX];
    for (const auto& name : names) {
        property_get(name.c_str(), value, "");
        out += "[" + name + "]: [" + value + "]\n";
    }
    return out;
}

// `devicePath` must end in a slash and `hostDir` need not: "/" and "data" give "/data", which is
// passed down as "/data/". Each folder is read to its end and closed before its subfolders are
// entered, so only one is open at a time however deep the tree.
void listTree(const std::string& hostDir, const std::string& devicePath, std::string& out,
              int depth) {
    // The first call has depth 0, so thirteen levels are listed; a folder at the last one appears
    // without its content.
    if (depth > 12)
        return;
    DIR* dir = opendir(hostDir.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string host = hostDir + "/" + name;
        std::string device = devicePath + name;
        struct stat st;
        // lstat() reports a link as a link, so links are never descended into and cannot lead the
        // walk in circles. An entry deleted since readdir() is skipped.
        if (lstat(host.c_str(), &st) != 0)
            continue;
        char line[64];
        // The mode is printed in octal with its file type bits: a regular file with 0644 shows as
        // 100644, a folder with 0755 as 040755.
        snprintf(line, sizeof(line), "%06o %10lld ", st.st_mode & 07777777,
                 static_cast<long long>(st.st_size));
        out += line + device + (S_ISDIR(st.st_mode) ? "/" : "") + "\n";
        // The report folder gets its own line but is not entered, which keeps earlier archives and
        // the one being written out of the list.
        if (S_ISDIR(st.st_mode) && device + "/" != kReportFolder) {
            listTree(host, device + "/", out, depth + 1);
        }
    }
}

std::string hostSummary() {
    std::ostringstream out;
    struct utsname u;
    if (uname(&u) == 0) {
        out << "uname: " << u.sysname << " " << u.nodename << " " << u.release << " " << u.version
            << " " << u.machine << "\n";
    }
    time_t now = time(nullptr);
    char stamp[64];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S %z", localtime(&now));
    out << "date: " << stamp << "\n";
    out << "uptime: " << readHostFile("/proc/uptime");
    out << "\n--- /proc/meminfo\n" << readHostFile("/proc/meminfo");
    out << "\n--- /proc/loadavg\n" << readHostFile("/proc/loadavg");
    return out.str();
}

bool addEntry(zipFile zip, const char* name, const std::string& data) {
    zip_fileinfo info;
    // The zeroed dosDate makes minizip take the time from tmz_date, filled in below.
    memset(&info, 0, sizeof(info));
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    // minizip wants the full year here, so 124 becomes 2024, but the month counted from 0 as in
    // struct tm.
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK) {
        return false;
    }
    bool ok = data.empty() ||
              zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
    // The entry is closed before `ok` is looked at, so a failed write does not leave it open in
    // the archive.
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

int fail(const std::string& reason) {
    printf("FAIL:%s\n", reason.c_str());
    return 1;
}

}  // namespace

int main() {
    host::initPlatformOrExit("bugreportz");
    const std::string& root = host::deviceRoot();

    std::string folder = kReportFolder;
    std::string hostFolder = root + folder;
    // Makes each folder on the way down, starting behind the root's own slash: with root "/r" the
    // first one is "/r/data". Results are ignored because most folders may exist already; a folder
    // that is really missing makes zipOpen() fail below.
    for (size_t i = root.size() + 1; i <= hostFolder.size(); ++i) {
        if (i == hostFolder.size() || hostFolder[i] == '/')
            mkdir(hostFolder.substr(0, i).c_str(), 0775);
    }

    char hostName[256] = "localhost";
    // One byte less than the buffer is offered, so the name stays terminated even when it is cut
    // off.
    gethostname(hostName, sizeof(hostName) - 1);
    time_t now = time(nullptr);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d-%H-%M-%S", localtime(&now));
    std::string name = std::string("bugreport-") + hostName + "-" + stamp + ".zip";
    std::string devicePath = folder + name;
    std::string hostPath = root + devicePath;

    zipFile zip = zipOpen(hostPath.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return fail("cannot create " + devicePath + ": " + strerror(errno));
    std::string tree;
    // An empty root stands for the host's own "/", which opendir() needs spelled out.
    listTree(root.empty() ? "/" : root, "/", tree, 0);
    // The log is a ring of two files: the previous one first.
    bool ok = addEntry(zip, "main_log.txt",
                       readHostFile(root + "/dev/log/main.1") +
                               readHostFile(root + "/dev/log/main")) &&
              addEntry(zip, "properties.txt", propertyDump(root)) &&
              addEntry(zip, "host.txt", hostSummary()) && addEntry(zip, "device_files.txt", tree);
    // zipClose() stands first so that it runs even after a failed entry. The incomplete archive is
    // then deleted, and "OK:" is printed only for a whole one.
    if (zipClose(zip, nullptr) != ZIP_OK || !ok) {
        unlink(hostPath.c_str());
        return fail("cannot write " + devicePath);
    }
    printf("OK:%s\n", devicePath.c_str());
    return 0;
}
