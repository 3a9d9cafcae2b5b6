/*
 * Decides whether output may be styled, wraps text in bold or underline sequences and offers small
 * text helpers. The free Bold and Underline go through NewColorizer, which decides on its first
 * call and keeps the answer, so later environment changes do not reach them.
 */
#include "component/colorable_tty.h"

#include <cstdlib>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace regsecret::component {

bool IsTTYEnabled(const Env& env, bool stdout_is_terminal) {
  if (!env.Get("ZOL_CLI_NO_COLOR").empty()) return false;
  if (!env.Get("NO_COLOR").empty()) return false;
  if (text::ToLowerAscii(env.Get("TERM")) == "dumb") return false;
  return stdout_is_terminal;
}

bool IsTTYEnabled() { return IsTTYEnabled(platform::ProcessEnv(), platform::IsTerminal(platform::StdStream::kOut)); }

std::string Colorizer::Bold(std::string_view text) const {
  if (!enabled_) return std::string(text);
  return "\x1b[1m" + std::string(text) + "\x1b[0m";
}

std::string Colorizer::Underline(std::string_view text) const {
  if (!enabled_) return std::string(text);
  return "\x1b[4m" + std::string(text) + "\x1b[0m";
}

const Colorizer& NewColorizer() {
  // Never deleted, so code running in static destructors can still use it.
  static const Colorizer* instance = new Colorizer(IsTTYEnabled());
  return *instance;
}

std::string Bold(std::string_view text) { return NewColorizer().Bold(text); }
std::string Underline(std::string_view text) { return NewColorizer().Underline(text); }

std::string Rpad(std::string_view text, int width) {
  // A negative width counts by its size: -5 pads "add" with two spaces.
  size_t target = static_cast<size_t>(std::abs(width));
  std::string out(text);
  size_t count = text::RuneCount(text);
  // Without this check the unsigned subtraction would wrap around for text longer than the width.
  if (count < target) out.append(target - count, ' ');
  return out;
}

std::string TrimRightSpace(std::string_view text) { return text::TrimRightSpace(text); }

bool BeginsWith(std::string_view text, std::string_view prefix) { return text::HasPrefix(text, prefix); }

}  // namespace regsecret::component
