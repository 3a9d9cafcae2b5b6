#ifndef REGSECRET_BASE_QUOTE_H_
#define REGSECRET_BASE_QUOTE_H_

#include <string>
#include <string_view>
#include <vector>

namespace regsecret {

// The text in double quotes with the usual escapes (\" \\ \n \t \xHH \uHHHH);
// printable Unicode stays as it is. This is the %q form of messages.
std::string Quote(std::string_view s);
// A single character in single quotes, escaped the same way ('x', '\n').
std::string QuoteRune(char32_t rune);
// The text in back quotes when it can stand there (no back quote, no control
// character, tab included; valid UTF-8), otherwise Quote. This is the %#q form.
std::string BackQuote(std::string_view s);
// A list as "[" + each word in %#q form separated by spaces + "]".
std::string BackQuoteList(const std::vector<std::string>& words);

}  // namespace regsecret

#endif  // REGSECRET_BASE_QUOTE_H_
