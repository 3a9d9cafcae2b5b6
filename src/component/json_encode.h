#ifndef REGSECRET_COMPONENT_JSON_ENCODE_H_
#define REGSECRET_COMPONENT_JSON_ENCODE_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "component/output.h"
#include "component/output_objects.h"

namespace regsecret::component {

// Appends s as a JSON string. Besides the required escapes, "<", ">" and "&"
// are written as \u003c, \u003e and \u0026 and U+2028/U+2029 escaped, so the
// text is safe to embed in HTML; bytes that are not UTF-8 become \ufffd.
void AppendJSONString(std::string& out, std::string_view s);

// The objects as an indented JSON array: two spaces per level, members in
// byte order of their names, no line end after the closing bracket, "[]"
// when there are none. A value with no JSON form (a non-finite number) gives
// an error such as "json: unsupported value: NaN".
Result<std::string> EncodeJSON(const ObjectList& objects);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_JSON_ENCODE_H_
