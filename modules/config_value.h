// Storing texts in the 4096-byte value buffers of Module::config.
//
// Every place that writes a value (declarations, loading, exchange, reset)
// goes through storeValue, so a value never runs past its buffer: texts of
// 4096 bytes or more are cut to at most 4095 bytes, at a UTF-8 character
// boundary.
#pragma once

#include <stddef.h>

#include <string>

namespace vd {

constexpr size_t kValueBufferSize = 4096;

// Length of the longest prefix of `text` (of `length` bytes) that fits into
// a value buffer and does not end inside a UTF-8 sequence.
size_t fittingValueLength(const char* text, size_t length);

// Copies `text` (cut as above) into `buffer` and terminates it; returns the
// number of bytes stored.
size_t storeValue(char (&buffer)[kValueBufferSize], const char* text);
size_t storeValue(char (&buffer)[kValueBufferSize], const std::string& text);

}  // namespace vd
