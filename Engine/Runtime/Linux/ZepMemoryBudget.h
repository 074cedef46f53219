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

} // namespace ZepMemoryBudget
