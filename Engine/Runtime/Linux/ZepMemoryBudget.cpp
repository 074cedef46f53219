#include "ZepMemoryBudget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZepUtils.h"

namespace {

uint32_t SettingMB(const char* key, uint32_t defaultValue) {
    uint32_t value = defaultValue;
    if (ZFEngine* engine = ZFEngine::Get(); engine && engine->GetPrefs())
        engine->GetPrefs()->GetInt(ZFString(key), value, defaultValue);
    return value;
}

// What the process already counts against the data limit (VmData), in bytes.
uint64_t DataInUse() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmData:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    return 0;
}

} // namespace

ZepJSContext::HeapSettings ZepMemoryBudget::ScriptHeap() {
    ZepJSContext::HeapSettings heap;
    uint32_t mb = std::clamp<uint32_t>(SettingMB(kScriptHeapKey, kDefaultScriptHeapMB),
                                       ZepJSContext::kMinHeapBytes >> 20, 4095);
    heap.maxBytes = mb << 20;
    return heap;
}

bool ZepMemoryBudget::ApplyDataBudget() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers map their shadow memory as data, terabytes of it: no
    // data limit leaves such a process room to run.
    return false;
#endif
    uint32_t mb = SettingMB(kDataBudgetKey, kDefaultDataBudgetMB);
    if (mb == 0)
        return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0)
        return false;
    // Room for what runs already, so that a small setting cannot stop the
    // process before its widget has even loaded.
    rlim_t wanted = std::max<rlim_t>(rlim_t(mb) << 20, DataInUse() + (rlim_t(64) << 20));
    if (limit.rlim_max != RLIM_INFINITY)
        wanted = std::min(wanted, limit.rlim_max);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return true; // a tighter limit set from outside stays
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_DATA, &limit) != 0) {
        ZepLog("The widget's memory budget of %u MB could not be set: %s", mb,
               std::strerror(errno));
        return false;
    }
    return true;
}
