// Reads back an archive with minizip's unzip, and a raw deflate stream with
// zlib, and makes data that does not compress, for the archive tests.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace vdtest {

struct ZipEntry {
    std::string name;
    unsigned long flag = 0;
    unsigned long method = 0;
    unsigned long dosDate = 0;  // date word << 16 | time word
    unsigned long crc = 0;
    unsigned long versionMadeBy = 0;
    unsigned long versionNeeded = 0;
    unsigned long internalAttributes = 0;
    unsigned long externalAttributes = 0;
    unsigned long extraLength = 0;
    unsigned long commentLength = 0;
    std::string content;
    // Encrypted: the header's check byte matched the CRC under the password.
    bool passwordChecked = false;
    // The data came out whole (decrypted with the password when encrypted)
    // and its CRC matched.
    bool intact = false;
};

struct ZipArchive {
    bool opened = false;
    unsigned long commentLength = 0;
    std::vector<ZipEntry> entries;
};

// Every entry of the archive at `hostPath`; encrypted entries are read with
// `password`.
ZipArchive readZip(const std::string& hostPath, const std::string& password);
// The entry names, in archive order.
std::vector<std::string> entryNames(const ZipArchive& archive);

// Runs the unzip tool with `arguments` and returns its exit status; `output`
// gets what it printed.
int runUnzip(const std::vector<std::string>& arguments, std::string& output);

// `size` bytes that do not compress (libdeflate and zlib store them), the
// same for the same `seed`.
std::string noise(size_t size, unsigned seed = 12345);

// Inflates the raw deflate stream of `size` bytes at `data`, appending to
// `out`: true when it ends exactly with the stream's last block.
bool inflateRaw(const void* data, size_t size, std::string& out);

}  // namespace vdtest
