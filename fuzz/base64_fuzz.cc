// Base64 as Secret data and kubeconfig certificate fields carry it.
// Properties: what Base64Encode writes decodes back to the same bytes; text
// that decodes re-encodes to the same length once line breaks are dropped;
// a refused text names a byte position inside the input.

#include <string>

#include "base/base64.h"
#include "fuzz/fuzz_support.h"

using namespace regsecret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);

  const std::string encoded = Base64Encode(input);
  fuzz::Check(encoded.size() == (input.size() + 2) / 3 * 4, "encoded length is 4 * ceil(n / 3)");
  Result<std::string> back = Base64Decode(encoded);
  fuzz::Check(back.ok() && *back == input, "decode(encode(x)) == x");

  Result<std::string> decoded = Base64Decode(input);
  if (decoded.ok()) {
    std::string stripped;
    for (char c : input) {
      if (c != '\n' && c != '\r') stripped += c;
    }
    fuzz::Check(Base64Encode(*decoded).size() == stripped.size(),
                "accepted text re-encodes to its own length", stripped);
  } else {
    const std::string& message = decoded.error().message();
    const std::string prefix = "illegal base64 data at input byte ";
    fuzz::Check(message.rfind(prefix, 0) == 0, "refusal names a byte position", message);
    const std::string number = message.substr(prefix.size());
    fuzz::Check(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos,
                "the position is a number", message);
    fuzz::Check(std::stoull(number) <= input.size(), "the position lies within the input", message);
  }
  return 0;
}
