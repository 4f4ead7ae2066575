#include "config/json_fields.h"

namespace vd {

const char* stringMember(const json_t* object, const char* key) {
    // json_object_get takes a non-const object but does not change it.
    json_t* member = json_object_get(const_cast<json_t*>(object), key);
    return json_is_string(member) ? json_string_value(member) : nullptr;
}

}  // namespace vd
