#include "ZepMemoryBudget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <glib.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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

// What a widget process that ran out of memory still needs: its alert, its
// error line and its end.
constexpr rlim_t kReserveBytes = rlim_t(64) << 20;

std::terminate_handler gPreviousTerminate = nullptr;

[[noreturn]] void EndOutOfMemory() {
    ZepMemoryBudget::ReleaseReserve();
    // The program name is the widget's (set once it loaded); no allocation
    // is needed for the line.
    const char* name = g_get_prgname();
    std::fprintf(stderr,
                 "[%s] Error: out of memory: the widget used all the memory it may use; the "
                 "widget is closed\n",
                 name ? name : "Widget");
    std::fflush(stderr);
    _exit(ZepMemoryBudget::kOutOfMemoryExitStatus);
}

void GLibFatalError(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    // GLib's allocator reports a failure so, then aborts.
    if (message && std::strstr(message, "failed to allocate"))
        EndOutOfMemory();
    g_log_default_handler(domain, level, message, nullptr);
}

void Terminate() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            EndOutOfMemory();
        } catch (...) {
        }
    }
    if (gPreviousTerminate)
        gPreviousTerminate();
    std::abort();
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

void ZepMemoryBudget::ReleaseReserve() {
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    // Nothing is allocated here: the process may have no room left. What it
    // uses is within its limit, so the reserve goes on top of that.
    rlim_t wanted = limit.rlim_cur + kReserveBytes;
    if (limit.rlim_max != RLIM_INFINITY)
        wanted = std::min(wanted, limit.rlim_max);
    if (wanted > limit.rlim_cur) {
        limit.rlim_cur = wanted;
        (void)setrlimit(RLIMIT_DATA, &limit);
    }
}

void ZepMemoryBudget::InstallOutOfMemoryEnd() {
    g_log_set_handler("GLib", GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), &GLibFatalError,
                      nullptr);
    std::terminate_handler previous = std::set_terminate(&Terminate);
    if (previous != &Terminate)
        gPreviousTerminate = previous;
}
