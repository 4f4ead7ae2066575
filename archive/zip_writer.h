// Password-protected ZIP archives of a folder tree, written with minizip.
//
// File entries are deflated and encrypted with the traditional PKWARE scheme
// (see zip_crypto.h); folder entries carry no data and no password. The walk,
// the deflate and the encryption run ahead on other threads (pack_queue.h);
// this thread only writes the entries in order. Every entry gets an all-zero
// date record, so the archive holds no time stamps of the files.
#pragma once

#include <string>

#include <minizip/zip.h>

// Writes every folder and regular file below `sourceDir` into a new archive
// at `zipFilePath`. False when the archive cannot be created (then
// `errorMessage` says so) or the walk or the final write failed; the archive
// then keeps what was written.
bool zipFilesInDirectory(const std::string& sourceDir, const std::string& zipFilePath,
                         const std::string& password, std::string& errorMessage);

// Adds the entries below `dirPath`, named `entryPrefix` + "/" + relative path
// (no prefix at the top). Stops at the first failure.
bool zipFilesRecursive(zipFile zip, const std::string& dirPath, const std::string& entryPrefix,
                       const std::string& password);

// CRC-32 of the file's bytes; 0 when it cannot be opened.
unsigned long computeCRC32(const std::string& path);
