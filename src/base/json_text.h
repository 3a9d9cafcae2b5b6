#ifndef REGSECRET_BASE_JSON_TEXT_H_
#define REGSECRET_BASE_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace regsecret {

// A JSON string literal in the web-safe form: quotes and backslashes escaped,
// control characters as \n, \r, \t, \b, \f or \u00XX, "<", ">", "&" as \u003c, \u003e,
// \u0026, U+2028/U+2029 escaped, invalid UTF-8 as \ufffd.
std::string JSONQuote(std::string_view s);
// The same literal appended to `out`.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace regsecret

#endif  // REGSECRET_BASE_JSON_TEXT_H_
