#include "archive/zip_test_support.h"

#include <stdint.h>

#include <fstream>
#include <iterator>

#include <minizip/unzip.h>
#include <zlib.h>

#include "tests/support/process_runner.h"

namespace vdtest {

namespace {

// The traditional PKWARE cipher as the format describes it, written apart
// from the daemon's: its CRC step is zlib's crc32() of one byte with the
// inversions undone.
class Decipher {
  public:
    explicit Decipher(const std::string& password) {
        for (char c : password)
            update(static_cast<uint8_t>(c));
    }
    // The plain byte, not the cipher byte, advances the keys, so bytes must be decrypted in order
    // from the first header byte on.
    uint8_t decrypt(uint8_t cipher) {
        uint32_t t = (keys_[2] & 0xffff) | 2;
        uint8_t plain = cipher ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
        update(plain);
        return plain;
    }

  private:
    static uint32_t step(uint32_t crc, uint8_t byte) {
        // crc32() inverts the register on entry and again on return; the inner and outer
        // complement cancel both, leaving the bare table step.
        return ~static_cast<uint32_t>(crc32(~crc & 0xffffffffu, &byte, 1)) & 0xffffffffu;
    }
    void update(uint8_t plain) {
        keys_[0] = step(keys_[0], plain);
        keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
        keys_[2] = step(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
    }
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The entry's bytes as stored; for a deflated entry still compressed.
bool readStored(unzFile zip, bool raw, std::string& data) {
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(zip, &method, &level, raw ? 1 : 0) != UNZ_OK)
        return false;
    char buffer[4096];
    int got;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0)
        data.append(buffer, static_cast<size_t>(got));
    // For inflated data the close reports a CRC mismatch. After a raw read its result is ignored,
    // as the CRC covers the plain bytes and readData compares it itself.
    int closed = unzCloseCurrentFile(zip);
    return got == 0 && (raw || closed == UNZ_OK);
}

// minizip's unzip reads no encrypted entry, so the data is taken raw,
// decrypted and inflated here.
void readData(unzFile zip, const std::string& password, ZipEntry& entry) {
    // Bit 0 of the flag marks encryption. Without it passwordChecked keeps its default false.
    if ((entry.flag & 1) == 0) {
        entry.intact = readStored(zip, false, entry.content);
        return;
    }
    std::string stored;
    if (!readStored(zip, true, stored) || stored.size() < 12)
        return;
    Decipher decipher(password);
    // The 12 header bytes are decrypted too, because they move the keys to where the data starts.
    for (char& c : stored)
        c = static_cast<char>(decipher.decrypt(static_cast<uint8_t>(c)));
    // The last header byte carries the top byte of the CRC, 0xA1 for 0xA1B2C3D4. A wrong password
    // can match it by chance, about once in 256, so intact also needs the inflate and the full
    // CRC.
    entry.passwordChecked = static_cast<uint8_t>(stored[11]) == ((entry.crc >> 24) & 0xff);
    if (!inflateRaw(stored.data() + 12, stored.size() - 12, entry.content))
        return;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.content.data()),
                      static_cast<uInt>(entry.content.size()));
    entry.intact = entry.passwordChecked && crc == entry.crc;
}

bool isEmptyArchive(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Signature plus 18 zero bytes: 22 in all, with zero entry counts and no archive comment.
    return data == std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

}  // namespace

ZipArchive readZip(const std::string& hostPath, const std::string& password) {
    ZipArchive archive;
    unzFile zip = unzOpen(hostPath.c_str());
    if (zip == nullptr) {
        // minizip's unzip misses an end record at offset 0: an archive
        // without entries is that record alone.
        archive.opened = isEmptyArchive(hostPath);
        return archive;
    }
    archive.opened = true;
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) == UNZ_OK)
        archive.commentLength = global.size_comment;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        unz_file_info info;
        char name[1024];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            break;
        }
        ZipEntry entry;
        entry.name = name;
        entry.flag = info.flag;
        entry.method = info.compression_method;
        entry.dosDate = info.dosDate;
        entry.crc = info.crc;
        entry.versionMadeBy = info.version;
        entry.versionNeeded = info.version_needed;
        entry.internalAttributes = info.internal_fa;
        entry.externalAttributes = info.external_fa;
        entry.extraLength = info.size_file_extra;
        entry.commentLength = info.size_file_comment;
        // Works on minizip's current entry, so it has to run before the loop moves on.
        readData(zip, password, entry);
        archive.entries.push_back(entry);
    }
    unzClose(zip);
    return archive;
}

std::vector<std::string> entryNames(const ZipArchive& archive) {
    std::vector<std::string> names;
    for (const ZipEntry& entry : archive.entries)
        names.push_back(entry.name);
    return names;
}

int runUnzip(const std::vector<std::string>& arguments, std::string& output) {
    std::vector<std::string> argv = {"/usr/bin/unzip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess(argv);
    output = result.out + result.err;
    return result.status;
}

bool inflateRaw(const void* data, size_t size, std::string& out) {
    z_stream s{};
    // Negative window bits select raw deflate, without zlib header or checksum.
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return false;
    s.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    s.avail_in = static_cast<uInt>(size);
    char buffer[8192];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof(buffer);
        // Input that stops before the final block ends the loop with Z_BUF_ERROR, once no progress
        // is possible.
        r = inflate(&s, Z_NO_FLUSH);
        out.append(buffer, sizeof(buffer) - s.avail_out);
    } while (r == Z_OK);
    inflateEnd(&s);
    // Leftover input means bytes follow the final block, which counts as failure; what was
    // inflated stays in `out`.
    return r == Z_STREAM_END && s.avail_in == 0;
}

std::string noise(size_t size, unsigned seed) {
    std::string data(size, '\0');
    unsigned state = seed;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

}  // namespace vdtest
