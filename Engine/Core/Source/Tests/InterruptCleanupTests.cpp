// What a run cut short by a signal leaves behind: registered items go, the
// rest stays, and the process still ends by the signal it got.
#include "ZepInterruptCleanup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "interrupt-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void Touch(const fs::path& path) {
    std::ofstream(path.string()) << "x";
}

// Folders nested `depth` levels below `top`, made one level at a time so that
// no path grows long.
void MakeNested(const fs::path& top, int depth) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
}

// Runs `body` in a child process with the cleanup installed, then sends it
// SIGTERM; true when the child ended by that signal within a few seconds.
bool EndsBySignal(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        ZepInstallInterruptCleanup();
        body();
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

TEST(InterruptCleanup, RegisteredItemsGoTheRestStays) {
    TempFolder dir;
    Touch(dir.path / "temp.bin");
    Touch(dir.path / "released.bin");
    fs::create_directories(dir.path / "tree/a/b");
    Touch(dir.path / "tree/a/b/f");
    Touch(dir.path / "tree/g");
    Touch(dir.path / "outside.txt");
    fs::create_symlink(dir.path / "outside.txt", dir.path / "tree/a/link");
    EXPECT_TRUE(EndsBySignal([&] {
        static ZepRemoveOnInterrupt temp((dir.path / "temp.bin").string(), false);
        static ZepRemoveOnInterrupt tree((dir.path / "tree").string(), true);
        static ZepRemoveOnInterrupt released((dir.path / "released.bin").string(), false);
        released.Release();
    }));
    EXPECT_FALSE(fs::exists(dir.path / "temp.bin"));
    EXPECT_FALSE(fs::exists(dir.path / "tree"));
    EXPECT_TRUE(fs::exists(dir.path / "released.bin"));
    EXPECT_TRUE(fs::exists(dir.path / "outside.txt")); // a link is removed, not followed
}

// A tree the handler cannot remove whole (deeper than it goes, or a folder it
// may not change) must not keep it from ending the process.
TEST(InterruptCleanup, TreesThatCannotGoWholeStillEndTheRun) {
    TempFolder dir;
    fs::create_directories(dir.path / "deep");
    Touch(dir.path / "deep/top.txt");
    MakeNested(dir.path / "deep", 1100);
    EXPECT_TRUE(EndsBySignal(
        [&] { static ZepRemoveOnInterrupt deep((dir.path / "deep").string(), true); }));
    EXPECT_FALSE(fs::exists(dir.path / "deep/top.txt"));

    if (geteuid() != 0) {
        fs::create_directories(dir.path / "locked/inner");
        Touch(dir.path / "locked/inner/f");
        fs::permissions(dir.path / "locked/inner", fs::perms(0555));
        EXPECT_TRUE(EndsBySignal(
            [&] { static ZepRemoveOnInterrupt locked((dir.path / "locked").string(), true); }));
        EXPECT_TRUE(fs::exists(dir.path / "locked/inner/f"));
        fs::permissions(dir.path / "locked/inner", fs::perms(0755));
    }
}

} // namespace
