#include "archive/zip_writer.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <minizip/ioapi.h>
#include <zlib.h>

#include "archive/pack_queue.h"
#include "host/files.h"
#include "host/files_at.h"
#include "logging/vlog.h"

namespace {

constexpr size_t kBlock = 8192;
constexpr int kWindowBits = -MAX_WBITS;  // deflate without a zlib header
constexpr int kMemLevel = 8;
constexpr uLong kVersionMadeBy = 0;
// General-purpose flag of an encrypted entry.
constexpr uLong kEncryptedFlag = 0x0001;

// minizip opens the archive itself: through the host layer, so the device
// path is mapped like every other. A new archive never goes through a link
// planted at its path, nor blocks on a FIFO there.
voidpf ZCALLBACK openThroughHost(voidpf, const char* filename, int mode) {
    if (filename == nullptr)
        return nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        return host::fopen(filename, "rb");
    if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        return host::fopen(filename, "r+b");
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0)
        return nullptr;
    int fd = host::createRegularFile(filename, 0666);
    if (fd < 0) {
        if (errno == ELOOP)
            VLOGE("Symbolic link not followed: %s", filename);
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr)
        close(fd);
    return file;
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

bool openFileEntry(zipFile zip, const std::string& entry) {
    zip_fileinfo info = zeroInfo();
    if (zipOpenNewFileInZip4(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 1, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY,
                             nullptr, 0, kVersionMadeBy, kEncryptedFlag) != ZIP_OK) {
        VLOGE("Could not add file to zip: %s", entry.c_str());
        return false;
    }
    return true;
}

// The data of a file entry, as the queue made it: the encryption header
// (which carries a check on the CRC, so the CRC is known first), then every
// piece in order, deflated and encrypted. Only the bytes there when the file
// was opened are stored: a log that grows meanwhile still matches its
// header.
bool writeFileData(zipFile zip, vd::PackQueue& queue, const vd::PackItem& item,
                   const std::string& entry, uint32_t& stored, uint64_t& total) {
    uint8_t header[vd::ZipCipher::kHeaderSize];
    if (!queue.header(item, header) || zipWriteInFileInZip(zip, header, sizeof(header)) < 0) {
        VLOGE("Could not write to zip file for: %s", entry.c_str());
        return false;
    }
    for (size_t index = 0; index < item.blockCount; ++index) {
        vd::PackBlock* block = queue.block(item, index);
        if (block == nullptr)
            return false;
        // A read error would leave a cut entry behind a successful archive.
        if (block->readFailed) {
            VLOGE("Could not read source file: %s", item.path.c_str());
            return false;
        }
        if (block->deflateFailed ||
            zipWriteInFileInZip(zip, block->out.data(), static_cast<unsigned>(block->out.size())) <
                    0) {
            VLOGE("Could not write to zip file for: %s", entry.c_str());
            return false;
        }
        stored = static_cast<uint32_t>(
                crc32_combine(stored, block->crc, static_cast<z_off_t>(block->got)));
        total += block->got;
        if (block->endsStream)
            break;  // the file is shorter now: the stream ends after what was read
    }
    if (stored != item.crc || total != item.crcBytes)
        VLOGE("File changed while it was archived: %s", item.path.c_str());
    return true;
}

bool addFile(zipFile zip, vd::PackQueue& queue, const vd::PackItem& item,
             const std::string& entry) {
    if (!item.opened) {
        // No entry for it: one flagged encrypted without its data would not
        // open.
        VLOGE("Could not open file to compute CRC32: %s", item.path.c_str());
        VLOGE("Could not open source file: %s", item.path.c_str());
        return false;
    }
    if (!openFileEntry(zip, entry))
        return false;
    uint32_t stored = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    uint64_t total = 0;
    bool ok = writeFileData(zip, queue, item, entry, stored, total);
    // Closing the entry writes its last buffered bytes.
    if (zipCloseFileInZipRaw(zip, static_cast<uLong>(total), stored) != ZIP_OK && ok) {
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
    std::unique_ptr<vd::PackQueue> started;
    try {
        started =
                std::make_unique<vd::PackQueue>(dirPath, password, vd::PackQueue::defaultWorkers());
    } catch (const std::system_error&) {
        VLOGE("Could not start the threads to zip: %s", dirPath.c_str());
        return false;
    }
    vd::PackQueue& queue = *started;
    for (;;) {
        const vd::PackItem& item = queue.next();
        std::string entry = entryPrefix.empty() || item.entry.empty()
                                    ? item.entry
                                    : entryPrefix + "/" + item.entry;
        bool ok = true;
        switch (item.kind) {
            case vd::PackItem::Kind::End:
                return true;
            case vd::PackItem::Kind::Walk:
                VLOGI("zipFilesRecursive directory::sourceDirPath == %s ", item.path.c_str());
                if (!item.opened) {
                    if (item.link)
                        VLOGE("Symbolic link not followed: %s", item.path.c_str());
                    VLOGE("Could not open directory: %s", item.path.c_str());
                    ok = false;
                }
                break;
            case vd::PackItem::Kind::Folder:
                ok = addFolder(zip, entry);
                break;
            case vd::PackItem::Kind::File:
                ok = addFile(zip, queue, item, entry);
                break;
        }
        if (!ok) {
            queue.cancel();
            return false;
        }
    }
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
