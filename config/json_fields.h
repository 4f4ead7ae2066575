// Small readers of the document's JSON members.
#pragma once

#include <jansson.h>

namespace vd {

// The text of the member `key` of `object`; null when `object` is no object,
// the member is missing, or it is not a JSON string.
const char* stringMember(const json_t* object, const char* key);

// Owns a parsed document and releases it at the end of the scope.
class JsonDocument {
  public:
    explicit JsonDocument(json_t* root) : root_(root) {}
    ~JsonDocument() { json_decref(root_); }
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    json_t* get() const { return root_; }

  private:
    json_t* root_;
};

}  // namespace vd
