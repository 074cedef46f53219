// The memory one widget process may use, both engine settings: the limit of
// its script heap, and a budget for everything else it allocates (array
// storage, images, buffers), which the process sets on itself as its data
// limit. The data limit counts only memory written to, so the large address
// ranges the script engine reserves at start do not count against it.
#pragma once

#include <cstdint>

#include "ZepJSContext.h"

namespace ZepMemoryBudget {

// Engine settings, in megabytes; 0 for the data budget means none.
inline constexpr char kScriptHeapKey[] = "ScriptHeapLimitMB";
inline constexpr char kDataBudgetKey[] = "WidgetMemoryBudgetMB";
inline constexpr uint32_t kDefaultScriptHeapMB = 128;
inline constexpr uint32_t kDefaultDataBudgetMB = 2048;

// The heap settings of a widget's script context, from the engine settings.
ZepJSContext::HeapSettings ScriptHeap();

// Sets the process's data limit (RLIMIT_DATA) to the budget, never above a
// hard limit already in force and never below what the process already uses.
// False (with a log line) when the setting is 0 or the limit cannot be set.
bool ApplyDataBudget();

// Raises the data limit by a small reserve (never above the hard limit), so
// that a widget that used up its budget still has the room to tell the user
// and end. Only for a process that is about to end.
void ReleaseReserve();

// The exit status of a widget process that ran out of memory where it could
// not go on: the engine tells the user, since the process itself could not.
inline constexpr int kOutOfMemoryExitStatus = 74;

// Makes a failed allocation outside the scripts (a GLib allocation, which
// would abort, or an allocation of ours that nothing catches) end the
// process cleanly: an error line naming the widget, then the exit status
// above. Nothing more is done there: the failure can come in the middle of
// any library's work, with its locks held.
void InstallOutOfMemoryEnd();

} // namespace ZepMemoryBudget
