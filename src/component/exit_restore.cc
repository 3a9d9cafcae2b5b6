#include "component/exit_restore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/signals.h"

namespace regsecret::component {
namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

constexpr char kClearToLineEnd[] = "\r\x1b[K";
constexpr char kSpaces[] = "                                                                ";

// What the signal handler restores for one spinner. Written by the spinner
// under its own lock, read by the handler without any.
struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<int> fd{-1};  // -1: nothing to restore
  std::atomic<int> width{0};
  std::atomic<bool> windows_terminal{false};
};

constexpr int kSlotCount = 16;
Slot slots[kSlotCount];

// The frame gate: a termination handler waits (briefly) for a frame being
// written to finish, and no frame starts once it runs.
std::atomic<int> frames_in_progress{0};
std::atomic<bool> terminating{false};
// Long enough for a frame write to finish, short enough not to be noticed
// when the handler interrupted the very thread that is writing.
constexpr long kFrameWaitSpins = 20'000'000;

void writeBytes(int fd, const char* bytes, std::size_t size) {
  platform::WriteToFd(fd, bytes, size);
}

void onTermination() {
  terminating.store(true);
  for (long spin = 0; spin < kFrameWaitSpins && frames_in_progress.load() > 0; ++spin) {
  }
  for (Slot& slot : slots) {
    int fd = slot.fd.load();
    if (fd < 0) continue;
    if (slot.windows_terminal.load()) {
      writeBytes(fd, kClearToLineEnd, sizeof(kClearToLineEnd) - 1);
      continue;
    }
    writeBytes(fd, kShowCursor, sizeof(kShowCursor) - 1);
    writeBytes(fd, "\r", 1);
    for (int left = slot.width.load(); left > 0;) {
      int chunk = std::min<int>(left, sizeof(kSpaces) - 1);
      writeBytes(fd, kSpaces, static_cast<std::size_t>(chunk));
      left -= chunk;
    }
    writeBytes(fd, "\r", 1);
  }
}

// The live owners, restored at exit. Never destroyed: exit handlers and
// static destructors may still reach it.
struct Registry {
  std::mutex mu;
  std::vector<ExitRestorable*> owners;
};

void restoreAllAtExit();

Registry& registry() {
  static Registry* instance = [] {
    auto* r = new Registry();
    std::atexit(restoreAllAtExit);
    return r;
  }();
  return *instance;
}

void restoreAllAtExit() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (ExitRestorable* owner : r.owners) owner->RestoreAtExit();
}

int claimSlot() {
  for (int i = 0; i < kSlotCount; ++i) {
    bool expected = false;
    if (slots[i].claimed.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

}  // namespace

ExitRestore::ExitRestore(ExitRestorable& owner) : owner_(&owner), slot_(claimSlot()) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.owners.push_back(owner_);
}

ExitRestore::~ExitRestore() {
  Unregister();
  if (slot_ >= 0) {
    slots[slot_].fd.store(-1);
    slots[slot_].claimed.store(false);
  }
}

void ExitRestore::Unregister() {
  if (!registered_) return;
  registered_ = false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.owners.erase(std::remove(r.owners.begin(), r.owners.end(), owner_), r.owners.end());
}

void ExitRestore::Arm(int fd, bool windows_terminal) {
  // Each time, not once: someone may have reset the signals since.
  platform::InstallTerminationHook(onTermination);
  if (slot_ < 0) return;
  slots[slot_].windows_terminal.store(windows_terminal);
  slots[slot_].fd.store(fd);
}

void ExitRestore::SetEraseWidth(int width) {
  if (slot_ >= 0) slots[slot_].width.store(width);
}

void ExitRestore::Disarm() {
  if (slot_ >= 0) slots[slot_].fd.store(-1);
}

bool ExitRestore::BeginFrame() {
  frames_in_progress.fetch_add(1);
  if (terminating.load()) {
    frames_in_progress.fetch_sub(1);
    return false;
  }
  return true;
}

void ExitRestore::EndFrame() { frames_in_progress.fetch_sub(1); }

}  // namespace regsecret::component
