#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/signals.h"

namespace regsecret::platform {
namespace {

// The installed hooks. The handler reads the slots without a lock; installing
// and removing take `table_mu` so that a hook never lands in two slots.
constexpr int kHookSlots = 8;
std::atomic<TerminationHook> hooks[kHookSlots];
static_assert(std::atomic<TerminationHook>::is_always_lock_free);

std::mutex& tableMutex() {
  static std::mutex* mu = new std::mutex();  // never destroyed: exit may still install
  return *mu;
}

extern "C" void onTerminationSignal(int signal_number) {
  int saved_errno = errno;
  for (std::atomic<TerminationHook>& slot : hooks) {
    TerminationHook hook = slot.load();
    if (hook != nullptr) hook();
  }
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
  // Each time, not once: someone may have reset the signals since.
  handle(SIGINT);
  handle(SIGTERM);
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
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace regsecret::platform
