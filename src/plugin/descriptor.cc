/*
 * Checks a plugin descriptor and fills in its default hook. ValidatePlugin gathers messages for
 * the failed rules and leaves the version format to isValidVersion, which cuts a text into
 * numbers, pre-release and build and tests these with the small helpers. ApplyDefaultConfig is
 * independent of both.
 */
#include "plugin/descriptor.h"

#include "base/quote.h"
#include "base/text.h"

namespace regsecret::plugin {
namespace {

bool isNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // Allows "0" but no other number with a leading zero, such as "01".
  return s == "0" || s[0] != '0';
}

bool isIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    // Empty pieces are kept, so "1..2" gives "1", "", "2" and fails later. At the last piece `at`
    // is npos, and substr cuts the oversized length to the end of the text.
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool validIdentifiers(const std::string& s, bool prerelease) {
  for (const std::string& id : split(s, '.')) {
    if (!isIdentifier(id)) return false;
    bool numeric = id.find_first_not_of("0123456789") == std::string::npos;
    // Leading zeros are refused only in numeric pre-release identifiers: "-01" fails, "+001"
    // passes.
    if (prerelease && numeric && !isNumber(id)) return false;
  }
  return true;
}

}  // namespace

bool isValidVersion(const std::string& version) {
  if (version.empty() || version[0] != 'v') return false;
  std::string rest = version.substr(1);
  std::string build, prerelease;
  // The build part is cut off before looking for a dash, because it may contain one: in
  // "v1.2.3+a-b" the dash does not start a pre-release.
  if (size_t plus = rest.find('+'); plus != std::string::npos) {
    build = rest.substr(plus + 1);
    rest.resize(plus);
    if (!validIdentifiers(build, false)) return false;
  }
  bool has_prerelease = false;
  if (size_t dash = rest.find('-'); dash != std::string::npos) {
    prerelease = rest.substr(dash + 1);
    rest.resize(dash);
    has_prerelease = true;
    if (!validIdentifiers(prerelease, true)) return false;
  }
  std::vector<std::string> numbers = split(rest, '.');
  if (numbers.size() > 3) return false;
  for (const std::string& n : numbers) {
    if (!isNumber(n)) return false;
  }
  // Pre-release and build parts need all three numbers.
  bool has_build = version.find('+') != std::string::npos;
  if ((has_prerelease || has_build) && numbers.size() != 3) return false;
  return true;
}

void ApplyDefaultConfig(PluginDescriptor& descriptor) {
  // A hook that is already set is kept.
  if (!descriptor.PostInstallHook) descriptor.PostInstallHook = [] { return Result<void>(); };
}

Result<void> ValidatePlugin(const PluginDescriptor& d) {
  // This name skips all the rules below, even with every other field empty.
  if (d.Name == "builder") return {};
  std::vector<std::string> messages;
  const std::string name = Quote(d.Name);
  if (d.Name.empty()) messages.push_back("plugin name cannot be empty");
  if (d.Version.empty()) messages.push_back("plugin " + name + ": version cannot be empty");
  // An empty version fails here as well as above, so it adds two messages.
  if (d.Version != "dev" && !isValidVersion(d.Version)) {
    messages.push_back("plugin " + name + ": version " + Quote(d.Version) + " is not a valid semantic version");
  }
  if (d.Description.empty()) messages.push_back("plugin " + name + ": description cannot be empty");
  if (d.Group.empty()) messages.push_back("plugin " + name + ": group cannot be empty");
  if (messages.empty()) return {};
  return Error(text::Join(messages, "; "));
}

}  // namespace regsecret::plugin
