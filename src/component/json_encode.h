#ifndef REGSECRET_COMPONENT_JSON_ENCODE_H_
#define REGSECRET_COMPONENT_JSON_ENCODE_H_

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/result.h"
#include "component/output.h"
#include "component/output_objects.h"

namespace regsecret::component {

// The objects as an indented JSON array: two spaces per level, members in
// byte order of their names, no line end after the closing bracket, "[]"
// when there are none. A value with no JSON form (a non-finite number) gives
// an error such as "json: unsupported value: NaN".
Result<std::string> EncodeJSON(const ObjectList& objects);
// The same document written to `out` object by object, without the whole
// text in memory; on an error nothing is written.
Result<void> WriteJSON(std::ostream& out, const ObjectList& objects);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_JSON_ENCODE_H_
