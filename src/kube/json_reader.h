#ifndef REGSECRET_KUBE_JSON_READER_H_
#define REGSECRET_KUBE_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace regsecret::kube {

// A strict pull reader over one complete JSON text, for the quick item
// decoders: it walks the text once, checking the grammar (strings with
// their escapes and UTF-8, numbers, literals, nesting) as it goes, and
// builds nothing the caller does not ask for. Every read returns false at
// the first byte that is not valid JSON or not of the asked type; the
// reader is then unusable. It accepts what nlohmann's parser accepts.
// Not safe across threads.
class JsonReader {
 public:
  enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull, kInvalid };

  explicit JsonReader(std::string_view text) : text_(text) {}

  // The kind of the next value (white space skipped); nothing is consumed.
  Kind Peek();
  // Reads a string value, escapes decoded.
  bool String(std::string& out);
  // Reads a number written as an integer that fits int64 ("-12", not
  // "1.0" or "1e3"); false for any other value.
  bool Int64(int64_t& out);
  // Reads `null`.
  bool Null();
  // Checks and skips one value of any kind.
  bool Skip();
  // Reads '{'; then NextMember until it reports the end ('}').
  bool BeginObject();
  // The next member's name, with its ':' read, or `end` at '}'.
  bool NextMember(std::string& key, bool& end);
  // Reads '['; then NextElement until it reports the end (']').
  bool BeginArray();
  // Whether another element follows (its ',' read), or `end` at ']'.
  bool NextElement(bool& end);
  // Nothing but white space is left.
  bool AtEnd();

 private:
  void skipSpace();
  bool string(std::string* out);
  bool skipNumber(bool& integer);
  bool literal(std::string_view word);
  bool utf8(size_t& pos) const;
  bool hex4(size_t pos, uint32_t& out) const;

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool first_ = false;  // the next member or element is the first of its object or array
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_JSON_READER_H_
