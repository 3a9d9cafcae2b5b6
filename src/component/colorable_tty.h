#ifndef REGSECRET_COMPONENT_COLORABLE_TTY_H_
#define REGSECRET_COMPONENT_COLORABLE_TTY_H_

#include <string>
#include <string_view>

#include "base/env.h"

namespace regsecret::component {

// Whether styled output is allowed: off when ZOL_CLI_NO_COLOR or NO_COLOR is
// non-empty or TERM is "dumb" in any case; otherwise on exactly when standard
// output is a console.
bool IsTTYEnabled(const Env& env, bool stdout_is_terminal);
// The same decision for this process.
bool IsTTYEnabled();

// The process-wide styling switch, decided once at start.
class Colorizer {
 public:
  explicit Colorizer(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  std::string Bold(std::string_view text) const;
  std::string Underline(std::string_view text) const;

 private:
  bool enabled_;
};

const Colorizer& NewColorizer();

std::string Bold(std::string_view text);
std::string Underline(std::string_view text);
// The text filled with spaces on the right to |width| code points.
std::string Rpad(std::string_view text, int width);
std::string TrimRightSpace(std::string_view text);
bool BeginsWith(std::string_view text, std::string_view prefix);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_COLORABLE_TTY_H_
