#include <io.h>
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/signals.h"

namespace regsecret::platform {
namespace {

// The installed hooks. The control handler reads the slots without a lock;
// installing and removing take `tableMutex` so that a hook never lands in two
// slots.
constexpr int kHookSlots = 8;
std::atomic<TerminationHook> hooks[kHookSlots];
std::atomic<bool> handler_registered{false};

std::mutex& tableMutex() {
  static std::mutex* mu = new std::mutex();  // never destroyed: exit may still install
  return *mu;
}

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      for (std::atomic<TerminationHook>& slot : hooks) {
        TerminationHook hook = slot.load();
        if (hook != nullptr) hook();
      }
      break;
    default:
      break;
  }
  // Not handled: the next handler, finally the system's default one, ends
  // the process as it would have without us.
  return FALSE;
}

bool addHook(TerminationHook hook) {
  std::lock_guard<std::mutex> lock(tableMutex());
  std::atomic<TerminationHook>* free_slot = nullptr;
  for (std::atomic<TerminationHook>& slot : hooks) {
    TerminationHook current = slot.load();
    if (current == hook) return true;
    if (current == nullptr && free_slot == nullptr) free_slot = &slot;
  }
  if (free_slot == nullptr) return false;
  free_slot->store(hook);
  return true;
}

}  // namespace

bool InstallTerminationHook(TerminationHook hook) {
  bool added = addHook(hook);
  if (!handler_registered.exchange(true)) SetConsoleCtrlHandler(onConsoleControl, TRUE);
  return added;
}

void RemoveTerminationHook(TerminationHook hook) {
  std::lock_guard<std::mutex> lock(tableMutex());
  for (std::atomic<TerminationHook>& slot : hooks) {
    TerminationHook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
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
