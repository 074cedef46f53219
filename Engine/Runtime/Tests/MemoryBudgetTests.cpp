// The memory settings of a widget process: its script heap limit and the data
// budget it sets on itself, each read from the engine's settings.
#include "RuntimeTestSupport.h"

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZepMemoryBudget.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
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
