#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/signals.h"
#include "platform/termination_hook_table.h"

namespace regsecret::platform {
namespace {

std::atomic<bool> handler_registered{false};

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      RunTerminationHooks();
      break;
    default:
      break;
  }
  // Not handled: the next handler, finally the system's default one, ends
  // the process as it would have without us.
  return FALSE;
}

}  // namespace

bool InstallTerminationHook(TerminationHook hook) {
  bool added = AddTerminationHookToTable(hook);
  if (!handler_registered.exchange(true)) SetConsoleCtrlHandler(onConsoleControl, TRUE);
  return added;
}

void WriteToFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    unsigned int chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(size);
    int n = _write(fd, data, chunk);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace regsecret::platform
