#include "archive/zip_writer.h"

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <minizip/ioapi.h>
#include <zlib.h>

#include "archive/zip_crypto.h"
#include "host/files.h"
#include "logging/vlog.h"

namespace {

constexpr size_t kBlock = 8192;
constexpr int kWindowBits = -MAX_WBITS;  // deflate without a zlib header
constexpr int kMemLevel = 8;
constexpr uLong kVersionMadeBy = 0;
// General-purpose flag of an encrypted entry.
constexpr uLong kEncryptedFlag = 0x0001;

// minizip opens the archive itself: through the host layer, so the device
// path is mapped like every other.
voidpf ZCALLBACK openThroughHost(voidpf, const char* filename, int mode) {
    const char* how = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        how = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        how = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        how = "wb";
    if (filename == nullptr || how == nullptr)
        return nullptr;
    return host::fopen(filename, how);
}

// An all-zero date record: stored as DOS date 0x0020, time 0.
zip_fileinfo zeroInfo() {
    zip_fileinfo info;
    memset(&info, 0, sizeof(info));
    return info;
}

bool addFolder(zipFile zip, const std::string& entry) {
    zip_fileinfo info = zeroInfo();
    std::string name = entry + "/";
    bool ok = zipOpenNewFileInZip3(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, kWindowBits, kMemLevel,
                                   Z_DEFAULT_STRATEGY, nullptr, 0) == ZIP_OK;
    if (!ok || zipCloseFileInZip(zip) != ZIP_OK) {
        VLOGE("Could not add folder to zip: %s", entry.c_str());
        return false;
    }
    return true;
}

// The data of an encrypted file entry: deflated here with the parameters
// minizip would use, encrypted, and handed to minizip as raw entry bytes.
class EncryptedDeflate {
  public:
    EncryptedDeflate(zipFile zip, const std::string& password)
        : zip_(zip), cipher_(password.c_str()) {
        memset(&stream_, 0, sizeof(stream_));
    }
    ~EncryptedDeflate() {
        if (started_)
            deflateEnd(&stream_);
    }
    EncryptedDeflate(const EncryptedDeflate&) = delete;
    EncryptedDeflate& operator=(const EncryptedDeflate&) = delete;

    // Writes the encryption header, which carries the check on `crc`.
    bool start(uint32_t crc) {
        if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            return false;
        }
        started_ = true;
        uint8_t header[vd::ZipCipher::kHeaderSize];
        return cipher_.makeHeader(crc, header) &&
               zipWriteInFileInZip(zip_, header, sizeof(header)) >= 0;
    }
    bool write(const char* data, size_t size) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_.avail_in = static_cast<uInt>(size);
        return pump(Z_NO_FLUSH);
    }
    bool finish() { return pump(Z_FINISH); }

  private:
    bool pump(int flush) {
        do {
            stream_.next_out = out_;
            stream_.avail_out = sizeof(out_);
            if (deflate(&stream_, flush) == Z_STREAM_ERROR)
                return false;
            size_t have = sizeof(out_) - stream_.avail_out;
            if (have > 0 && !put(out_, have))
                return false;
        } while (stream_.avail_out == 0);
        return true;
    }
    bool put(uint8_t* data, size_t size) {
        cipher_.encrypt(data, size);
        return zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) >= 0;
    }

    zipFile zip_;
    vd::ZipCipher cipher_;
    z_stream stream_;
    bool started_ = false;
    uint8_t out_[kBlock * 2];
};

// CRC-32 and length of the file's bytes; false when it cannot be opened.
bool measureFile(const std::string& path, unsigned long& crc, uint64_t& size) {
    crc = crc32(0L, Z_NULL, 0);
    size = 0;
    FILE* file = host::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        VLOGE("Could not open file to compute CRC32: %s", path.c_str());
        crc = 0;
        return false;
    }
    Bytef buffer[kBlock];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        crc = crc32(crc, buffer, static_cast<uInt>(got));
        size += got;
    }
    fclose(file);
    return true;
}

bool addFile(zipFile zip, const std::string& full, const std::string& entry,
             const std::string& password) {
    // The encryption header carries the CRC, so it is needed before the data.
    // Only the bytes measured then are stored: a log that grows meanwhile
    // still matches its header.
    unsigned long crc;
    uint64_t size;
    measureFile(full, crc, size);
    zip_fileinfo info = zeroInfo();
    if (zipOpenNewFileInZip4(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 1, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY,
                             nullptr, 0, kVersionMadeBy, kEncryptedFlag) != ZIP_OK) {
        VLOGE("Could not add file to zip: %s", entry.c_str());
        return false;
    }
    FILE* source = host::fopen(full.c_str(), "rb");
    if (source == nullptr) {
        VLOGE("Could not open source file: %s", full.c_str());
        zipCloseFileInZipRaw(zip, 0, crc32(0L, Z_NULL, 0));
        return false;
    }
    EncryptedDeflate data(zip, password);
    bool ok = data.start(static_cast<uint32_t>(crc));
    uLong stored = crc32(0L, Z_NULL, 0);
    uint64_t left = size;
    char buffer[kBlock];
    while (ok && left > 0) {
        size_t want = left < sizeof(buffer) ? static_cast<size_t>(left) : sizeof(buffer);
        size_t got = fread(buffer, 1, want, source);
        if (got == 0)
            break;
        stored = crc32(stored, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
        left -= got;
        ok = data.write(buffer, got);
    }
    ok = ok && data.finish();
    if (!ok)
        VLOGE("Could not write to zip file for: %s", entry.c_str());
    // A read error would leave a cut entry behind a successful archive.
    if (ok && ferror(source)) {
        VLOGE("Could not read source file: %s", full.c_str());
        ok = false;
    }
    fclose(source);
    if (ok && stored != crc)
        VLOGE("File changed while it was archived: %s", full.c_str());
    // Closing the entry writes its last buffered bytes.
    if (zipCloseFileInZipRaw(zip, static_cast<uLong>(size - left), stored) != ZIP_OK && ok) {
        VLOGE("Could not write to zip file for: %s", entry.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

unsigned long computeCRC32(const std::string& path) {
    unsigned long crc;
    uint64_t size;
    measureFile(path, crc, size);
    return crc;
}

bool zipFilesRecursive(zipFile zip, const std::string& dirPath, const std::string& entryPrefix,
                       const std::string& password) {
    VLOGI("zipFilesRecursive directory::sourceDirPath == %s ", dirPath.c_str());
    DIR* dir = host::opendir(dirPath.c_str());
    if (dir == nullptr) {
        VLOGE("Could not open directory: %s", dirPath.c_str());
        return false;
    }
    bool ok = true;
    while (ok) {
        dirent* item = readdir(dir);
        if (item == nullptr)
            break;
        const char* name = item->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        std::string full = dirPath + "/" + name;
        std::string entry = entryPrefix.empty() ? std::string(name) : entryPrefix + "/" + name;
        // The link's own type: a soft link is neither a folder nor a regular
        // file and is skipped, so a link planted in the secure folder cannot
        // pull files from elsewhere into the archive.
        struct stat st;
        if (host::lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = addFolder(zip, entry) && zipFilesRecursive(zip, full, entry, password);
        else if (S_ISREG(st.st_mode))
            ok = addFile(zip, full, entry, password);
    }
    closedir(dir);
    return ok;
}

bool zipFilesInDirectory(const std::string& sourceDir, const std::string& zipFilePath,
                         const std::string& password, std::string& errorMessage) {
    VLOGD("Starting to zip files from directory::sourceDirPath == %s to zipFilePath == %s ",
          sourceDir.c_str(), zipFilePath.c_str());
    zlib_filefunc_def files;
    fill_fopen_filefunc(&files);
    files.zopen_file = openThroughHost;
    zipFile zip = zipOpen2(zipFilePath.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
    if (zip == nullptr) {
        errorMessage = "Could not create zip file at " + zipFilePath;
        VLOGE("%s", errorMessage.c_str());
        return false;
    }
    bool walked = zipFilesRecursive(zip, sourceDir, "", password);
    // The central directory is written here; without it the archive is unreadable.
    if (zipClose(zip, nullptr) != ZIP_OK && walked) {
        VLOGE("Could not finish zip file at %s", zipFilePath.c_str());
        walked = false;
    }
    return walked;
}
