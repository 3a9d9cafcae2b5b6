#ifndef REGSECRET_COMPONENT_COLOR_SWITCH_H_
#define REGSECRET_COMPONENT_COLOR_SWITCH_H_

#include <atomic>

#include "base/env.h"

namespace regsecret::component {

// Whether SGR colour may be written at all: NO_COLOR is empty or unset, TERM
// is not exactly "dumb", and standard output is a console (or a Cygwin/MSYS
// pseudo-terminal).
bool ColorAllowed(const Env& env, bool stdout_is_terminal);

// The colour switch shared by the spinner's frame character and the console
// messages' symbols. It starts on or off and can only be turned off, which a
// spinner does on old Windows consoles. Safe across threads.
class ColorSwitch {
 public:
  explicit ColorSwitch(bool enabled) : enabled_(enabled) {}
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void Disable() { enabled_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> enabled_;
};

// The process's switch, decided once at start from the process environment
// and standard output. Lives until exit.
ColorSwitch& ProcessColorSwitch();

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_COLOR_SWITCH_H_
