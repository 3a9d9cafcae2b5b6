#include "platform/termination_hook_table.h"

#include <atomic>
#include <mutex>

namespace regsecret::platform {
namespace {

// The installed hooks. Handlers read the slots without a lock; installing
// and removing take `tableMutex` so that a hook never lands in two slots.
constexpr int kHookSlots = 8;
std::atomic<TerminationHook> hooks[kHookSlots];
static_assert(std::atomic<TerminationHook>::is_always_lock_free);

std::mutex& tableMutex() {
  static std::mutex* mu = new std::mutex();  // never destroyed: exit may still install
  return *mu;
}

}  // namespace

bool AddTerminationHookToTable(TerminationHook hook) {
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

void RunTerminationHooks() {
  for (std::atomic<TerminationHook>& slot : hooks) {
    TerminationHook hook = slot.load();
    if (hook != nullptr) hook();
  }
}

void RemoveTerminationHook(TerminationHook hook) {
  std::lock_guard<std::mutex> lock(tableMutex());
  for (std::atomic<TerminationHook>& slot : hooks) {
    TerminationHook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace regsecret::platform
