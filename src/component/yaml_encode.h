#ifndef REGSECRET_COMPONENT_YAML_ENCODE_H_
#define REGSECRET_COMPONENT_YAML_ENCODE_H_

#include <string>
#include <string_view>

#include "component/output_objects.h"

namespace regsecret::component {

// The natural order of mapping keys: character by character; at the first
// difference two letters compare by code point; a letter sorts after a
// non-letter, except right after a digit, where it sorts first; otherwise the
// digit runs starting there compare by numeric value, then by length, then
// the two characters by code point. A key that is a prefix of the other
// sorts first. So "a2" < "a10" and "b" < "b1".
bool NaturalLess(std::string_view a, std::string_view b);

// Appends s as a YAML scalar that reads back as the same string: plain where
// possible; double-quoted when it would read as another type (null, a
// boolean of either YAML version, a number, a timestamp, the merge key) or
// holds line breaks or non-printable characters; single-quoted when its
// characters are fine but a plain scalar would be misread (indicators,
// " #", ": ", surrounding spaces). Bytes that are not UTF-8 become U+FFFD.
void AppendYAMLString(std::string& out, std::string_view s);

// The objects as a YAML block sequence of mappings, ending with a line end:
// "- " opens each object with its first member, the others follow two
// columns in, nested sequences are indented four columns per level; members
// in natural order. No objects give "[]" and a line end.
std::string EncodeYAML(const ObjectList& objects);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_YAML_ENCODE_H_
