#ifndef REGSECRET_PLATFORM_TERMINATION_HOOK_TABLE_H_
#define REGSECRET_PLATFORM_TERMINATION_HOOK_TABLE_H_

#include "platform/signals.h"

// The hooks the termination handlers run, shared by the POSIX and Windows
// sides of signals.h. Internal to the platform layer.
namespace regsecret::platform {

// Adds the hook unless it is there already; false when the table is full.
bool AddTerminationHookToTable(TerminationHook hook);
// Runs every installed hook. Lock-free: safe in a signal handler.
void RunTerminationHooks();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_TERMINATION_HOOK_TABLE_H_
