#include "component/color_switch.h"

#include "platform/console_kind.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace regsecret::component {

bool ColorAllowed(const Env& env, bool stdout_is_terminal) {
  if (!env.Get("NO_COLOR").empty()) return false;
  if (env.Get("TERM") == "dumb") return false;
  return stdout_is_terminal;
}

ColorSwitch& ProcessColorSwitch() {
  static ColorSwitch* instance = new ColorSwitch(
      ColorAllowed(platform::ProcessEnv(), platform::IsTerminal(platform::StdStream::kOut) ||
                                     platform::IsCygwinTerminal(platform::StdStream::kOut)));
  return *instance;
}

namespace {

// Decided while the program starts, so later changes to the environment do
// not matter.
[[maybe_unused]] const bool color_decided = (ProcessColorSwitch(), true);

}  // namespace

}  // namespace regsecret::component
