#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/termination_hook_table.h"

namespace regsecret::platform {
namespace {

extern "C" void onTerminationSignal(int signal_number) {
  int saved_errno = errno;
  RunTerminationHooks();
  // Die by the same signal: restore the default action and raise it again.
  // The signal is blocked while this handler runs, so it is delivered as
  // soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
  errno = saved_errno;
}

void handle(int signal_number) {
  struct sigaction previous {};
  if (sigaction(signal_number, nullptr, &previous) != 0) return;
  if (previous.sa_handler == onTerminationSignal) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool InstallTerminationHook(TerminationHook hook) {
  bool added = AddTerminationHookToTable(hook);
  // Each time, not once: someone may have reset the signals since.
  handle(SIGINT);
  handle(SIGTERM);
  return added;
}

void WriteToFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace regsecret::platform
