// The memory settings of a widget process: its script heap limit and the data
// budget it sets on itself, each read from the engine's settings, and how the
// process ends when an allocation fails outside its scripts.
#include "RuntimeTestSupport.h"

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZepMemoryBudget.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <glib.h>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class MemoryBudgetTest : public ::testing::Test {
protected:
    void SetUp() override { ZepUserDefaults::SetFolder(fDir.Path("config")); }
    void TearDown() override {
        ZFEngine::Destroy();
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }
    void Set(const char* key, uint32_t value) {
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetInt(ZFString(key), value);
        prefs->Synchronize();
    }
    ScratchFolder fDir;
};

} // namespace

TEST_F(MemoryBudgetTest, TheScriptHeapLimitIsTheSettingWithinItsBounds) {
    EXPECT_EQ(ZepMemoryBudget::ScriptHeap().maxBytes, ZepMemoryBudget::kDefaultScriptHeapMB << 20);
    const struct {
        uint32_t setting, expectedMB;
    } kCases[] = {{48, 48}, {1, ZepJSContext::kMinHeapBytes >> 20}, {100000, 4095}};
    for (const auto& c : kCases) {
        Set(ZepMemoryBudget::kScriptHeapKey, c.setting);
        EXPECT_EQ(ZepMemoryBudget::ScriptHeap().maxBytes, c.expectedMB << 20) << c.setting;
    }
}

TEST_F(MemoryBudgetTest, TheProcessSetsItsDataLimitToTheBudget) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for a data limit";
#endif
    Set(ZepMemoryBudget::kDataBudgetKey, 3000);
    // In a child: the limit stays with the process that set it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit before{};
        getrlimit(RLIMIT_DATA, &before);
        bool set = ZepMemoryBudget::ApplyDataBudget();
        rlimit after{};
        getrlimit(RLIMIT_DATA, &after);
        bool expected = before.rlim_cur != RLIM_INFINITY && before.rlim_cur <= (3000ul << 20)
                            ? after.rlim_cur == before.rlim_cur
                            : after.rlim_cur == (3000ul << 20);
        _exit(set && expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // No budget: the limit is left as it is.
    Set(ZepMemoryBudget::kDataBudgetKey, 0);
    EXPECT_FALSE(ZepMemoryBudget::ApplyDataBudget());
}

namespace {

// Runs `work` in a child that ends as a widget process that ran out of
// memory would; answers its wait status, its standard error in `err`.
template <class Work> int RunChild(Work work, std::string& err, const ScratchFolder& dir) {
    std::string path = dir.Path("stderr");
    pid_t child = fork();
    if (child == 0) {
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out)
            _exit(100);
        dup2(fileno(out), 2);
        g_set_prgname("Gobbler");
        ZepMemoryBudget::InstallOutOfMemoryEnd();
        // On a thread of its own, outside the test's catch of exceptions.
        std::thread(work).join();
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    err = ReadFile(path);
    return status;
}

[[noreturn]] void ThrowUncaught(bool badAlloc) {
    if (badAlloc)
        throw std::bad_alloc();
    throw std::runtime_error("not about memory");
}

} // namespace

TEST_F(MemoryBudgetTest, AFailedAllocationOutsideTheScriptsEndsTheProcessWithAnErrorLine) {
    struct Case {
        const char* what;
        void (*work)();
        bool outOfMemory;
    };
    const Case kCases[] = {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // GLib's allocator aborts on a failure unless the process ends first.
        // (A sanitizer reports an allocation this large itself, and ends.)
        {"g_malloc", [] { g_free(g_malloc(G_MAXSIZE / 2)); }, true},
#endif
        {"an uncaught bad_alloc", [] { ThrowUncaught(true); }, true},
        // Other failures keep their abort, so that they are seen as crashes.
        {"an uncaught other exception", [] { ThrowUncaught(false); }, false},
        {"another GLib error", [] { g_log("GLib", G_LOG_LEVEL_ERROR, "something else"); }, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string err;
        int status = RunChild(c.work, err, fDir);
        if (c.outOfMemory) {
            EXPECT_TRUE(WIFEXITED(status) &&
                        WEXITSTATUS(status) == ZepMemoryBudget::kOutOfMemoryExitStatus)
                << status << "\n"
                << err;
            EXPECT_NE(err.find("[Gobbler] Error: out of memory"), std::string::npos) << err;
        } else {
            // GLib's errors end on a trap, the rest on an abort.
            EXPECT_TRUE(WIFSIGNALED(status) &&
                        (WTERMSIG(status) == SIGABRT || WTERMSIG(status) == SIGTRAP))
                << status << "\n"
                << err;
            EXPECT_EQ(err.find("out of memory"), std::string::npos) << err;
        }
    }
}

TEST_F(MemoryBudgetTest, TheReserveRaisesTheDataLimitWithinItsHardLimit) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Far above what the process uses, so that nothing fails meanwhile.
        const rlim_t soft = rlim_t(64) << 30, reserve = rlim_t(64) << 20;
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        if (limit.rlim_max == RLIM_INFINITY) {
            // Without a hard limit the reserve is added whole.
            limit.rlim_cur = soft;
            if (setrlimit(RLIMIT_DATA, &limit) != 0)
                _exit(2);
            ZepMemoryBudget::ReleaseReserve();
            getrlimit(RLIMIT_DATA, &limit);
            if (limit.rlim_cur != soft + reserve)
                _exit(3);
        }
        // Up to the hard limit, not beyond.
        limit = {soft, soft + reserve / 4};
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            _exit(4);
        ZepMemoryBudget::ReleaseReserve();
        getrlimit(RLIMIT_DATA, &limit);
        if (limit.rlim_cur != soft + reserve / 4)
            _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
