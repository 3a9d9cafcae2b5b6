// The plugin version check. Property: isValidVersion agrees with the
// grammar written out as a regular expression: "v" and one to three numbers
// without leading zeros; pre-release and build parts (dot-separated
// identifiers of [0-9A-Za-z-], numeric pre-release identifiers without
// leading zeros) only after all three numbers.

#include <regex>
#include <string>

#include "fuzz/fuzz_support.h"
#include "plugin/descriptor.h"

using namespace regsecret;

namespace {

const std::regex& grammar() {
  static const std::regex* re = [] {
    const std::string number = "(0|[1-9][0-9]*)";
    const std::string pre_id = "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)";
    const std::string build_id = "[0-9A-Za-z-]+";
    return new std::regex("v" + number + "(\\." + number + "(\\." + number + "(-" + pre_id +
                          "(\\." + pre_id + ")*)?(\\+" + build_id + "(\\." + build_id + ")*)?)?)?");
  }();
  return *re;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // std::regex recurses per character; real versions are short.
  if (size > 200) return 0;
  const std::string version(fuzz::Bytes(data, size));
  const bool valid = plugin::isValidVersion(version);
  const bool want = std::regex_match(version, grammar());
  fuzz::Check(valid == want,
              valid ? "an invalid version is accepted" : "a valid version is refused", version);

  // The descriptor check agrees: "dev" or a valid version raises no version message.
  plugin::PluginDescriptor d;
  d.Name = "fuzz";
  d.Description = "fuzz";
  d.Group = "Run";
  d.Version = version;
  Result<void> checked = plugin::ValidatePlugin(d);
  fuzz::Check(checked.ok() == (valid || version == "dev"), "ValidatePlugin follows isValidVersion",
              checked.ok() ? "" : checked.error().message());
  return 0;
}
