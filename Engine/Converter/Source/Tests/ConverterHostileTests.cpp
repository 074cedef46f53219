// Packages and bundles crafted the way a hostile user would: linked lists
// that loop, records that share bytes, missing tables, links, names that are
// not text or differ only in case, and runs cut short by a signal.
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace convtest;

namespace {

uint64_t Le64At(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

void PutLe(std::string& s, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    PutLe(s, 0, v, 4);
    return s;
}

// The offsets of a package's records in list order.
std::vector<uint64_t> RecordOffsets(const std::string& bytes) {
    std::vector<uint64_t> offsets;
    for (uint64_t at = Le64At(bytes, 16); at != ~0ull && offsets.size() < 100;
         at = Le64At(bytes, at + 16))
        offsets.push_back(at);
    return offsets;
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Damaged packages are refused before anything is written: an existing
// bundle stays as it was, and listing says what is wrong instead of listing.
TEST(ConverterHostile, DamagedPackagesAreRefused) {
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason;
    } cases[] = {
        {"a record whose next link points to itself",
         [](std::string& b) {
             uint64_t big = RecordOffsets(b)[1];
             PutLe(b, big + 16, big, 8);
         },
         "its list of records loops back on itself"},
        {"records claiming the rest of the file",
         [](std::string& b) {
             for (uint64_t at : RecordOffsets(b))
                 PutLe(b, at + 8, b.size() - at - 32, 4);
         },
         "its records overlap"},
        {"no name table or index",
         [](std::string& b) {
             for (int i = 48; i < 64; ++i)
                 b[i] = '\xFF';
         },
         "it has no name table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakePackage(dir.path() / "P.widget.wgt", {{"P.zep", "<widget/>"},
                                                  {"big.bin", std::string(1 << 20, 'x')},
                                                  {"small.txt", "small"}});
        std::string bytes = ReadFileBytes(dir.path() / "P.widget.wgt");
        c.damage(bytes);
        WriteFileBytes(dir.path() / "P.widget.wgt", bytes);
        WriteFileBytes(dir.path() / "P.widget/Contents/keep.txt", "keep");
        const std::string damaged =
            "Error: '" + dir / "P.widget.wgt" + "' is damaged: " + c.reason + "\n";

        RunResult r = RunConverter({"-v", "-unflat", dir / "P.widget.wgt", "-o", dir / "P.widget"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Pelmo Widget Converter v1.1e (build 12)\n");
        EXPECT_EQ(r.err, damaged + "Error: UnflattenBundle failed\n");
        EXPECT_EQ(
            TreeContents(dir.path() / "P.widget"),
            (std::vector<std::pair<std::string, std::string>>{{"Contents/keep.txt", "keep"}}));
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"P.widget", "P.widget.wgt"}));

        r = RunConverter({"-list", dir / "P.widget.wgt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, damaged);
    }
}

// Records without a usable name are skipped with a warning; a package that
// leaves nothing to extract does not replace the bundle already there.
TEST(ConverterHostile, NamelessRecordsReplaceNothing) {
    TempDir dir;
    MakePackage(dir.path() / "flat/P.widget", {{"", "first"}, {"./", "second"}, {".", "third"}});
    WriteFileBytes(dir.path() / "P.widget/Contents/keep.txt", "keep");
    RunResult r = RunConverter({"-v", "-unflat", dir / "flat/P.widget", "-o", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Warning: skipped '': the name names no file\n"
                     "Warning: skipped './': the name names no file\n"
                     "Warning: skipped '.': the name names no file\n"
                     "Error: '" +
                         dir / "flat/P.widget" +
                         "' holds no file that can be extracted\n"
                         "Error: UnflattenBundle failed\n");
    EXPECT_EQ(r.out.find("Extracted"), std::string::npos);
    EXPECT_EQ(TreeContents(dir.path() / "P.widget"),
              (std::vector<std::pair<std::string, std::string>>{{"Contents/keep.txt", "keep"}}));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"P.widget", "flat"}));
}

// A trailer magic after a length larger than the file is no signature.
TEST(ConverterHostile, TrailerLongerThanTheFileIsNoSignature) {
    TempDir dir;
    WriteFileBytes(dir.path() / "f.bin", "abcd" + Le32(1000) + Le32(0x7369676E));
    RunResult r = RunConverter({"-verify", dir / "f.bin"});
    EXPECT_EQ(r.out, "File has no signature.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// Links inside a bundle are never followed: a link to a file outside or to
// a folder is left out with a warning naming it.
TEST(ConverterHostile, LinksInABundleAreNotFollowed) {
    TempDir dir;
    CopyTree(SampleBundle(), dir.path() / "Hello.widget");
    WriteFileBytes(dir.path() / "outside/secret.txt", "secret");
    fs::create_symlink(dir.path() / "outside/secret.txt",
                       dir.path() / "Hello.widget/Contents/passwd");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "Hello.widget/Contents/dir");
    RunResult r = RunConverter({"-flat", "Hello.widget", "-o", "h.wgt"}, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(
        r.err.find("Warning: skipped 'Hello.widget/Contents/passwd': it is a symbolic link\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Warning: skipped 'Hello.widget/Contents/dir': it is a symbolic link\n"),
              std::string::npos)
        << r.err;
    r = RunConverter({"-list", dir / "h.wgt"});
    EXPECT_EQ(r.out.find("passwd"), std::string::npos);
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
    EXPECT_NE(r.out.find("Hello.js\n"), std::string::npos);
}

// Nothing is dropped without a word: a name that is not text is named in a
// warning, names that differ only in case stop the flattening naming both.
TEST(ConverterHostile, FilesAreNotLostSilently) {
    TempDir dir;
    CopyTree(SampleBundle(), dir.path() / "Hello.widget");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/bad\xFF.txt", "bad");
    RunResult r = RunConverter({"-flat", "Hello.widget", "-o", "h.wgt"}, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.err,
        "Warning: skipped 'Hello.widget/Contents/bad\\xFF.txt': the name is not UTF-8 text\n");
    EXPECT_TRUE(fs::exists(dir.path() / "h.wgt"));

    WriteFileBytes(dir.path() / "Hello.widget/Contents/Docs/readme.txt", "lower");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/Docs/README.TXT", "upper");
    r = RunConverter({"-flat", "Hello.widget", "-o", "c.wgt"}, dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: 'Hello.widget/Contents/Docs/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("readme.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("README.TXT"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("' differ only in letter case\nError: failed to write files\n"
                         "Error: FlattenBundle failed\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "c.wgt"));
}

// A folder that cannot be read stops the flattening. The superuser reads any
// folder, so the converter then runs as an ordinary user.
TEST(ConverterHostile, UnreadableFolderIsAnError) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    CopyTree(SampleBundle(), dir.path() / "Hello.widget");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/Locked/inside.txt", "inside");
    fs::permissions(dir.path() / "Hello.widget/Contents/Locked", fs::perms::none);
    fs::create_directory(dir.path() / "out");
    fs::permissions(dir.path() / "out", fs::perms(0777));
    std::vector<std::string> args = {"-flat", "Hello.widget", "-o", "out/h.wgt"};
    RunResult r;
    if (geteuid() == 0) {
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", CONVERTER_PATH});
        r = RunProgram("setpriv", args, dir.path().string());
    } else {
        r = RunConverter(args, dir.path().string());
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Unable to read Hello.widget/Contents/Locked\n"
                     "Error: failed to write files\nError: FlattenBundle failed\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    fs::permissions(dir.path() / "Hello.widget/Contents/Locked", fs::perms(0755));
}

// Starts the converter with the default action for the interrupt signals,
// waits until an entry whose name starts with `prefix` appears in `dir`,
// then sends the signal. False when the run ended before that was seen.
bool InterruptWhenSeen(const std::vector<std::string>& args, const fs::path& dir,
                       const std::string& prefix, int signal, int& status) {
    std::vector<std::string> store = {CONVERTER_PATH};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, CONVERTER_PATH, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    bool seen = false;
    while (!seen) {
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                seen = true;
        if (seen || waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!seen)
        return false;
    kill(pid, signal);
    waitpid(pid, &status, 0);
    return true;
}

// Runs cut short by a signal leave no temporary files or folders, and a
// flatten never leaves a half-written package under the output's name.
TEST(ConverterHostile, InterruptedRunsLeaveNothingBehind) {
    TempDir dir;
    const fs::path bundle = dir.path() / "Big.widget";
    WriteFileBytes(bundle / "Contents/Big.zep", "<widget/>");
    // Sparse: large to copy, cheap to make.
    for (int i = 0; i < 4; ++i) {
        std::ofstream((bundle / "Contents" / ("part" + std::to_string(i))).string());
        fs::resize_file(bundle / "Contents" / ("part" + std::to_string(i)), 64ull << 20);
    }
    ASSERT_EQ(RunConverter({"-flat", bundle.string(), "-o", dir / "whole.wgt"}).status, 0);
    const auto before = Entries(dir.path());

    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string prefix;
        int signal;
    } cases[] = {
        {"flatten", {"-flat", bundle.string(), "-o", dir / "b.wgt"}, ".b.wgt.", SIGINT},
        {"unflatten",
         {"-unflat", dir / "whole.wgt", "-o", dir / "Out.widget"},
         ".Out.widget.",
         SIGTERM},
        {"sign",
         {"-sign", "-key", dir / "k.pem", "-cert", dir / "c.pem", dir / "whole.wgt"},
         "whole.wgt.",
         SIGTERM},
    };
    SigningMaterial m = MakeSigningMaterial();
    WriteFileBytes(dir.path() / "k.pem", m.leafKeyPem);
    WriteFileBytes(dir.path() / "c.pem", m.leafCertPem);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), {"c.pem", "k.pem"});
    std::sort(expected.begin(), expected.end());
    const std::string original = ReadFileBytes(dir.path() / "whole.wgt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        ASSERT_TRUE(InterruptWhenSeen(c.args, dir.path(), c.prefix, c.signal, status))
            << "the run ended before its temporary item appeared";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        EXPECT_EQ(Entries(dir.path()), expected);
    }
    EXPECT_TRUE(ReadFileBytes(dir.path() / "whole.wgt") == original);
}

TEST(ConverterHostile, OddNamesAreHandled) {
    TempDir dir;
    // "." components are dropped; control characters are shown escaped.
    MakePackage(
        dir.path() / "p.wgt",
        {{"P.zep", "<widget/>"}, {"a/./b", "1"}, {"a//c", "2"}, {"evil\x1B[2J\tname", "3"}});
    RunResult r = RunConverter({"-v", "-unflat", dir / "p.wgt", "-o", dir / "P.widget"});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Extracted a/./b\n"), std::string::npos);
    EXPECT_NE(r.out.find("Extracted evil\\x1B[2J\\x09name\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.path() / "P.widget/Contents/a/b"), "1");
    EXPECT_EQ(ReadFileBytes(dir.path() / "P.widget/Contents/a/c"), "2");
    EXPECT_EQ(ReadFileBytes(dir.path() / "P.widget/Contents/evil\x1B[2J\tname"), "3");
    r = RunConverter({"-list", dir / "p.wgt"});
    EXPECT_EQ(r.out, "P.zep\na/./b\na//c\nevil\\x1B[2J\\x09name\n");
    r = RunConverter({"-v", "-list", dir / "p.wgt"});
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);

    // A backslash separates folders on Windows, so a name holding one would
    // unpack differently there: such files and folders are left out, with a
    // warning, when flattening and when unflattening. ".." split by one
    // still counts as leading outside. (A name that begins with "." is
    // hidden and left out without a word, so the ".." is not at its start.)
    CopyTree(SampleBundle(), dir.path() / "Hello.widget");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/back\\slash.txt", "b");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/up\\..\\..\\up.txt", "u");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/fold\\er/in.txt", "i");
    r = RunConverter({"-flat", "Hello.widget", "-o", "h.wgt"}, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: skipped 'Hello.widget/Contents/back\\slash.txt': a backslash "
                     "separates folders on some systems\n"
                     "Warning: skipped 'Hello.widget/Contents/fold\\er': a backslash separates "
                     "folders on some systems\n"
                     "Warning: skipped 'Hello.widget/Contents/up\\..\\..\\up.txt': the name leads "
                     "outside the bundle\n");
    EXPECT_EQ(RunConverter({"-list", "h.wgt"}, dir.path().string()).out,
              "Hello.zep\nHello.js\nResources/hello.png\n");
    MakePackage(dir.path() / "b.wgt", {{"B.zep", "<widget/>"}, {"a\\b.txt", "1"}, {"c.txt", "2"}});
    r = RunConverter({"-unflat", "b.wgt", "-o", "Back.widget"}, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Warning: skipped 'a\\b.txt': a backslash separates folders on some systems\n");
    EXPECT_EQ(TreeContents(dir.path() / "Back.widget"),
              (std::vector<std::pair<std::string, std::string>>{{"Contents/B.zep", "<widget/>"},
                                                                {"Contents/c.txt", "2"}}));
}

// A description read from UTF-16 is stored as UTF-8 with a declaration that
// says so.
TEST(ConverterHostile, StoredDescriptionDeclaresItsEncoding) {
    TempDir dir;
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><widget/>";
    std::string utf16 = "\xFF\xFE";
    for (char c : text)
        utf16 += c, utf16 += '\0';
    WriteFileBytes(dir.path() / "D.widget/Contents/D.zep", utf16);
    ASSERT_EQ(RunConverter({"-flat", dir / "D.widget", "-o", dir / "d.wgt"}).err, "");
    ASSERT_EQ(RunConverter({"-unflat", dir / "d.wgt", "-o", dir / "E.widget"}).err, "");
    EXPECT_EQ(ReadFileBytes(dir.path() / "E.widget/Contents/D.zep"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><widget/>");
}

} // namespace
