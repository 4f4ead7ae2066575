// Messages between vd_service and its clients: one JSON object per line.
#pragma once

#include <jansson.h>

#include <string>

namespace vdcontrol {

// A JSON value with one owner.
class Json {
  public:
    Json() = default;
    // Takes the reference.
    explicit Json(json_t* value) : value_(value) {}
    ~Json() { json_decref(value_); }
    Json(Json&& other) noexcept : value_(other.release()) {}
    Json& operator=(Json&& other) noexcept {
        if (this != &other) {
            json_decref(value_);
            value_ = other.release();
        }
        return *this;
    }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

    json_t* get() const { return value_; }
    json_t* release() {
        json_t* v = value_;
        value_ = nullptr;
        return v;
    }
    explicit operator bool() const { return value_ != nullptr; }

    static Json object() { return Json(json_object()); }
    // Parses a text; null (and `error` set) when it is not JSON.
    static Json parse(const std::string& text, std::string* error = nullptr);
    // The text, compact unless other json_dumps() `flags` are given.
    std::string dump(size_t flags = JSON_COMPACT | JSON_ENCODE_ANY) const;

    // Members of an object; the text or number when present and of that type.
    std::string text(const char* key, const std::string& fallback = "") const;
    long long integer(const char* key, long long fallback = 0) const;
    bool boolean(const char* key, bool fallback = false) const;
    double number(const char* key, double fallback = 0) const;
    void set(const char* key, json_t* value) const { json_object_set_new(value_, key, value); }
    void set(const char* key, const std::string& value) const {
        json_object_set_new(value_, key, json_stringn(value.data(), value.size()));
    }

  private:
    json_t* value_ = nullptr;
};

// One end of a connection, sending and receiving lines.
class LineChannel {
  public:
    explicit LineChannel(int fd) : fd_(fd) {}

    // Writes one line; false when the other end is gone.
    bool send(const Json& message);
    // Reads the next line, waiting at most `timeoutMs` (-1: no limit). False
    // on end of stream, an error, the time limit, or a line that is not a
    // JSON object; `timedOut` tells the limit apart.
    bool receive(Json& message, int timeoutMs, bool* timedOut = nullptr);
    // True once the other end has closed (does not consume a line).
    bool peerClosed() const;
    int fd() const { return fd_; }

  private:
    int fd_;
    std::string buffer_;
};

}  // namespace vdcontrol
