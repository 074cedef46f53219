/*
 * Runs the script object filesystem and the native file services against real files in a temporary
 * home folder. The home is made during static initialization; each fixture test then works in a
 * subfolder named after itself, which scripts see as dir. Most tests are tables of script and
 * expected text whose rows run in order and build on the files of earlier rows. The trash belongs
 * to the shared home and outlives a single test, so tests that count its items empty it first. The
 * volume and grouping tests call native functions without a script context.
 */
#include "ScriptTestSupport.h"

#include <glib.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ZepFileServices.h"
#include "ZepJSFilesystem.h"

namespace fs = std::filesystem;

namespace {

// A home folder of the test's own, set before anything asks for one (the
// desktop's folder lookups keep the first answer for the process), and
// removed when the process ends.
struct TestHome {
    TestHome() {
        std::string pattern = (fs::temp_directory_path() / "tessellar-fs-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable copy that
        // ends in a null.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // If no folder can be made, path stays empty, and SetUp then fails each fixture test
        // instead of working in some other place.
        if (mkdtemp(buffer.data()))
            path = buffer.data();
        setenv("HOME", path.c_str(), 1);
        // GLib prefers this variable to HOME when it looks for the user's data folder. An
        // inherited value would send trashed files outside the test home.
        setenv("XDG_DATA_HOME", (path + "/.local/share").c_str(), 1);
    }
    ~TestHome() {
        // The overload with an error code does not throw on file system errors; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    std::string path;
};
const std::string& Home() {
    // Built at the first call and destroyed at process exit, which is when the folder goes.
    static const TestHome home;
    return home.path;
}
// Its initializer calls Home before main starts any test, which is what puts the variables in
// place early enough. SetUp also reads it to learn whether the folder was made.
const bool kHomeSet = !Home().empty();

// Makes missing parent folders and replaces an existing file. Binary mode keeps "\r\n" as written.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// rather than crashes.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesystemTest : public ScriptTest {
protected:
    void SetUp() override {
        // The base goes first because the lines below use its context and Eval.
        ScriptTest::SetUp();
        ASSERT_TRUE(kHomeSet);
        fDir = fs::path(Home()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(fDir);
        context->SetGlobalString("dir", ZFString(fDir.string().c_str()));
        context->SetGlobalString("home", ZFString(Home().c_str()));
        // e calls a function and returns its result as text, or "threw " and the exception's text,
        // so one table column can expect either outcome.
        ASSERT_TRUE(Eval("function e(f) { try { return String(f()); } catch (x) {"
                         " return 'threw ' + String(x); } }"));
    }
    void TearDown() override {
        std::error_code ec;
        // Clears the test's folder but not the trash, which lies elsewhere in the home.
        fs::remove_all(fDir, ec);
        ScriptTest::TearDown();
    }
    // Folder of the running test, directly below the home; RemoveRefusesHomeAndRootByAnyName
    // relies on that when it names the home as dir + '/..'.
    fs::path fDir;
};

TEST_F(FilesystemTest, ReadWriteAndInformation) {
    // Each "\r\n" counts as one break and the empty line is kept, so the file splits into three
    // lines.
    Write(fDir / "lines.txt", "one\r\n\r\nthree");
    // The rows depend on their order. w.txt grows from "a\nb" to "a\nb\nc" when the third argument
    // is true, while 1 does not count as true and the file is replaced by "d". The refused writes
    // of null and 5 leave that "d" alone, as the later digest and the size of 1 confirm. The
    // listings at the end need the folder sub made a few rows before.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"filesystem.readFile(dir + '/lines.txt', true).join('|')", "one||three"},
        {"filesystem.readFile(dir + '/lines.txt', true).length", "3"},
        {"String(filesystem.readFile(dir + '/none.txt'))", "null"},
        {"String(filesystem.readFile('relative.txt'))", "null"},
        {"filesystem.writeFile(dir + '/w.txt', ['a', 'b'])", "true"},
        {"filesystem.writeFile(dir + '/w.txt', 'c', true); filesystem.readFile(dir + '/w.txt')",
         "a\nb\nc"},
        {"filesystem.writeFile(dir + '/w.txt', 'd', 1); filesystem.readFile(dir + '/w.txt')", "d"},
        {"filesystem.writeFile(dir + '/w.txt', null)", "false"},
        {"e(function() { filesystem.writeFile(dir + '/w.txt', 5); })",
         "threw writeFile: Invalid parameter type (number instead of String or Array)"},
        {"filesystem.itemExists(dir + '/w.txt') + ':' + filesystem.isDirectory(dir)", "true:true"},
        {"filesystem.getMD5(dir + '/w.txt')", "8277e0910d750195b448797616e091ad"},
        {"String(filesystem.getMD5(dir))", "null"},
        {"var i = filesystem.getFileInfo(dir + '/w.txt'); i.size + ':' + i.isDirectory + ':' +"
         " (i.lastModified instanceof Date) + ':' + (Math.abs(i.lastModified - new Date()) <"
         " 60000)",
         "1:false:true:true"},
        {"String(filesystem.getFileInfo(dir + '/none'))", "null"},
        {"e(function() { filesystem.getFileInfo(3); })",
         "threw getFileInfo: Invalid parameter type passed"},
        {"filesystem.getDisplayName(dir + '/w.txt')", "w.txt"},
        {"filesystem.createDirectory(dir + '/sub')", "true"},
        {"e(function() { filesystem.createDirectory(dir + '/no/sub'); })",
         "threw createDirectory: parent directory does not exist."},
        {"filesystem.writeFile(dir + '/sub/x', 'x'); filesystem.getDirectoryContents(dir, true)"
         ".sort().join()",
         "lines.txt,sub,sub/x,w.txt"},
        {"filesystem.getDirectoryContents(dir).sort().join()", "lines.txt,sub,w.txt"},
        {"e(function() { filesystem.getTrashInfo(1); })",
         "threw getTrashInfo(): Wrong number of parameters. Got 1, expected 0"},
        {"filesystem.volumes.length > 0 && filesystem.volumes[0].totalBytes > 0", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
}

TEST_F(FilesystemTest, MoveCopyAndRemove) {
    Write(fDir / "a", "A");
    Write(fDir / "b", "B");
    Write(fDir / "plain", "P");
    // The three rejected moves come first and must leave a and b in place, because the following
    // rows rename and move them. Copying onto plain replaces its "P" with "B". The list with a
    // missing item yields false although plain, the other item, is removed.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"e(function() { filesystem.move([dir + '/a', dir + '/b'], dir + '/plain'); })",
         "threw move: destination is not a valid directory"},
        {"e(function() { filesystem.move(dir + '/a', dir + '/none/a'); })",
         "threw move: destination parent does not exist"},
        {"e(function() { filesystem.move(3, dir); })",
         "threw move: Invalid parameter type passed. Expected a path string or an array of "
         "paths."},
        {"filesystem.move(dir + '/a', dir + '/renamed')", "true"},
        {"filesystem.createDirectory(dir + '/into'); filesystem.move([dir + '/renamed', dir +"
         " '/b'], dir + '/into')",
         "true"},
        {"filesystem.getDirectoryContents(dir + '/into').sort().join()", "b,renamed"},
        {"filesystem.copy(dir + '/into/b', dir + '/plain') + ':' + filesystem.readFile(dir +"
         " '/plain')",
         "true:B"},
        {"filesystem.copy([dir + '/into'], dir + '/copied')", "true"},
        {"filesystem.remove([dir + '/missing', dir + '/plain']) + ':' +"
         " filesystem.itemExists(dir + '/plain')",
         "false:false"},
        {"filesystem.remove(dir + '/copied')", "true"},
        {"filesystem.remove(null)", "false"},
        // Never the root or the home folder itself.
        {"filesystem.remove('/') + ':' + filesystem.remove(home) + ':' +"
         " filesystem.remove(home + '/') + ':' + filesystem.remove('~')",
         "false:false:false:false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
    // The folder was the source of a copy, so it has to remain; the home has to outlast the four
    // refused removals.
    EXPECT_TRUE(fs::exists(fDir / "into"));
    EXPECT_TRUE(fs::exists(Home()));
}

TEST_F(FilesystemTest, RemoveRefusesHomeAndRootByAnyName) {
    // A witness inside the home: a removal that went through one of the links would take this file
    // with it.
    Write(fs::path(Home()) / "keep.txt", "K");
    fs::create_directory_symlink(Home(), fDir / "home-link");
    fs::create_directory_symlink("/", fDir / "root-link");
    fs::create_directories(fDir / "sub");
    // The last script comes last for a reason: it deletes sub, which the second one has in its
    // path. '//' stands for the root and is refused, making the whole call false.
    for (const char* script :
         {"filesystem.remove(dir + '/..')", "filesystem.remove(dir + '/sub/../../')",
          "filesystem.remove(dir + '/home-link')", "filesystem.remove(dir + '/home-link/')",
          "filesystem.remove(dir + '/root-link')", "filesystem.remove([dir + '/sub', '//'])"})
        EXPECT_EQ(EvalToString(script), "false") << script;
    EXPECT_EQ(Read(fs::path(Home()) / "keep.txt"), "K");
    EXPECT_FALSE(fs::exists(fDir / "sub")); // the rest of a list still goes
    // TearDown clears the test's own folder, and this file lies beside it in the shared home.
    fs::remove(fs::path(Home()) / "keep.txt");
}

TEST_F(FilesystemTest, Trash) {
    Write(fDir / "gone.txt", "12345");
    // Emptied first because earlier tests may have left items in the same trash.
    EXPECT_EQ(EvalToString("filesystem.emptyTrash(); var t = filesystem.getTrashInfo();"
                           " t.numItems + ':' + t.size"),
              "0:0");
    EXPECT_EQ(EvalToString("filesystem.moveToTrash([dir + '/gone.txt'])"), "true");
    EXPECT_FALSE(fs::exists(fDir / "gone.txt"));
    // The figures are read from the trashInfo property after the call, not from what the call
    // returns.
    EXPECT_EQ(EvalToString("filesystem.getRecycleBinInfo(); filesystem.trashInfo.numItems +"
                           " ':' + filesystem.trashInfo.size"),
              "1:5");
    EXPECT_EQ(EvalToString("e(function() { filesystem.moveToTrash(1); })"),
              "threw moveToTrash: Invalid parameter type (number instead of String or Array)");
    // An empty list gives undefined, which is neither the true of success nor the exception of a
    // wrong type.
    EXPECT_EQ(EvalToString("String(filesystem.moveToTrash([]))"), "undefined");
    EXPECT_EQ(EvalToString("filesystem.emptyTrash(); filesystem.getTrashInfo().numItems"), "0");
    // A trashed link is one item of no size, whatever it points at.
    Write(fDir / "big/data", std::string(1000, 'x'));
    // If the count followed the link, the size would come out as 1000 instead of 0.
    fs::create_directory_symlink(fDir / "big", fDir / "link");
    EXPECT_EQ(EvalToString("filesystem.moveToTrash(dir + '/link')"), "true");
    EXPECT_EQ(EvalToString("var t = filesystem.getTrashInfo(); t.numItems + ':' + t.size"), "1:0");
    EXPECT_EQ(EvalToString("filesystem.emptyTrash(); filesystem.getTrashInfo().numItems"), "0");
    // Emptying deletes the link itself; the folder it pointed at keeps its data.
    EXPECT_EQ(Read(fDir / "big/data").size(), 1000u);
}

TEST_F(FilesystemTest, TrashFiguresAreKeptWhileTheItemsStay) {
    ASSERT_TRUE(ZepEmptyTrash());
    // Starting at -1 shows that the zeros below were written by the call.
    int items = -1;
    double bytes = -1;
    ASSERT_TRUE(ZepGetTrashInfo(items, bytes));
    EXPECT_EQ(items, 0);
    EXPECT_EQ(bytes, 0);

    Write(fDir / "box/a", "12");
    Write(fDir / "box/deep/b", "345");
    ASSERT_TRUE(ZepMoveToTrash({ZFString((fDir / "box").c_str())}));
    ASSERT_TRUE(ZepGetTrashInfo(items, bytes));
    // A trashed folder is one item however much it holds, but its size is the sum over all depths:
    // 2 + 3 = 5.
    EXPECT_EQ(items, 1);
    EXPECT_EQ(bytes, 5);

    // The same items: the figures of the last count, without a new walk.
    fs::path trashed = fs::path(g_get_user_data_dir()) / "Trash/files/box";
    // Write would create this path if it were missing, and the kept figure below would then prove
    // nothing. The check makes sure the rewritten file is the trashed one.
    ASSERT_TRUE(fs::is_directory(trashed));
    // The content grows from 2 to 7 bytes while the list of trashed items stays the same, so the
    // old total of 5 is still reported.
    Write(trashed / "a", "1234567");
    ASSERT_TRUE(ZepGetTrashInfo(items, bytes));
    EXPECT_EQ(bytes, 5);

    // Another item: counted afresh.
    Write(fDir / "c", "x");
    ASSERT_TRUE(ZepMoveToTrash({ZFString((fDir / "c").c_str())}));
    ASSERT_TRUE(ZepGetTrashInfo(items, bytes));
    EXPECT_EQ(items, 2);
    // 7 + 3 + 1: the new walk also picks up the rewritten file that the kept figure had passed
    // over.
    EXPECT_EQ(bytes, 11);
    ASSERT_TRUE(ZepEmptyTrash());
    ASSERT_TRUE(ZepGetTrashInfo(items, bytes));
    EXPECT_EQ(items + bytes, 0);
}

TEST_F(FilesystemTest, PathsExistWithTheirLinksResolved) {
    Write(fDir / "real.txt", "r");
    fs::create_symlink(fDir / "real.txt", fDir / "good-link");
    fs::create_symlink(fDir / "missing.txt", fDir / "dangling-link");
    // A link counts as existing when its target does. No folder sub is made here, yet
    // "sub/../real.txt" is found, so ".." must be worked out on the text of the path before the
    // disk is asked. Doubled and trailing slashes do no harm either, even after a plain file.
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {(fDir / "real.txt").string(), true},
        {(fDir / "good-link").string(), true},
        {(fDir / "dangling-link").string(), false},
        {(fDir / "missing.txt").string(), false},
        {(fDir / "sub/../real.txt").string(), true},
        {fDir.string() + "//real.txt/", true},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZepDoesPathExist(ZFString(c.path.c_str())), c.exists) << c.path;
}

TEST_F(FilesystemTest, ZipRoundTripAndHostileArchives) {
    Write(fDir / "src/one.txt", "first");
    Write(fDir / "src/deep/two.txt", "second");
    // unzip does not make its destination, so the folder has to be there first.
    fs::create_directories(fDir / "out");
    // The third argument is the base that stored names are relative to. With dir as base the entry
    // is "src/deep/two.txt", which is why the file turns up below out/src.
    EXPECT_EQ(EvalToString("filesystem.zip([dir + '/src'], dir + '/a.zip', dir)"), "true");
    EXPECT_EQ(EvalToString("filesystem.unzip(dir + '/a.zip', dir + '/out')"), "true");
    EXPECT_EQ(Read(fDir / "out/src/deep/two.txt"), "second");
    EXPECT_EQ(Read(fDir / "out/src/one.txt"), "first");
    // Into a folder: a free name there; names relative to the base.
    EXPECT_EQ(EvalToString("filesystem.zip([dir + '/src/deep/two.txt'], dir, dir + '/src')"),
              "true");
    // The destination was a folder and not a file name, so the archive got this default name
    // inside it.
    EXPECT_TRUE(fs::exists(fDir / "Archive.zip"));
    fs::create_directories(fDir / "out2");
    EXPECT_EQ(EvalToString("filesystem.unzip(dir + '/Archive.zip', dir + '/out2')"), "true");
    // With dir + '/src' as base the name shrinks to "deep/two.txt", so no src folder appears in
    // out2.
    EXPECT_EQ(Read(fDir / "out2/deep/two.txt"), "second");
    EXPECT_EQ(EvalToString("e(function() { filesystem.zip([dir + '/src'], dir + '/no/a.zip'); })"),
              "threw zip: '" + (fDir / "no").string() + "' does not exist.");
    EXPECT_EQ(EvalToString("e(function() { filesystem.unzip(dir + '/none.zip', dir); })"),
              "threw unzip: archive does not exist.");
    EXPECT_EQ(EvalToString("e(function() { filesystem.unzip(dir + '/a.zip', dir + '/none'); })"),
              "threw unzip: destination directory does not exist, or it not a directory.");

    // Archives whose names climb out of the destination or are absolute.
    for (const char* name : {"../escaped.txt", "/tmp/absolute-escape.txt", "a/../../up.txt"}) {
        // Built with the zip library directly, which stores the entry name exactly as given. Each
        // round starts without the archive of the round before.
        fs::path archive = fDir / "hostile.zip";
        fs::remove(archive);
        zipFile z = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, "bad", 3), ZIP_OK);
        // The entry is closed before the archive, since zipClose then writes the directory of
        // entries that a reader needs.
        zipCloseFileInZip(z);
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
        // The destination lies one level down on purpose: "../escaped.txt" and "a/../../up.txt"
        // would both land in target, where the checks below look and TearDown cleans up.
        fs::create_directories(fDir / "target/inner");
        context->SetGlobalString("target", ZFString((fDir / "target/inner").string().c_str()));
        // Such an archive makes unzip return false, unlike a missing archive or destination, which
        // throws.
        EXPECT_EQ(EvalToString("filesystem.unzip(dir + '/hostile.zip', target)"), "false") << name;
        EXPECT_FALSE(fs::exists(fDir / "target/escaped.txt")) << name;
        EXPECT_FALSE(fs::exists(fDir / "target/up.txt")) << name;
    }
    EXPECT_FALSE(fs::exists("/tmp/absolute-escape.txt"));
}

// The last argument of ReadVolume is the time in seconds, so the test sets the clock itself and
// need not wait. A result is served again at an age of 1 and taken afresh at an age of 2 or more,
// whether it was a success or a failure.
TEST(VolumeCache, ReadingsLastASecondAndFailuresAreRetried) {
    uint64_t total = 0, free = 0;
    std::string dir = (fs::temp_directory_path() / "tessellar-vol-XXXXXX").string();
    std::vector<char> buffer(dir.begin(), dir.end());
    buffer.push_back('\0');
    ASSERT_TRUE(mkdtemp(buffer.data()));
    // A child of the new folder that does not exist yet, so that the first reading has to fail.
    std::string path = std::string(buffer.data()) + "/later";
    // Missing now: a failed reading.
    EXPECT_FALSE(ZepJSFilesystem::ReadVolume(ZFString(path.c_str()), total, free, 100));
    fs::create_directories(path);
    // The folder exists by now, but the failure from time 100 is still in force.
    EXPECT_FALSE(ZepJSFilesystem::ReadVolume(ZFString(path.c_str()), total, free, 101));
    // After a second it is asked again.
    EXPECT_TRUE(ZepJSFilesystem::ReadVolume(ZFString(path.c_str()), total, free, 102));
    EXPECT_GT(total, 0u);
    // Takes the folder away while its good reading from time 102 is fresh. The reading at 103 can
    // succeed from the kept figures alone, and the one at 105 has to ask the disk and fails.
    fs::remove_all(buffer.data());
    // A good reading is kept within the second.
    EXPECT_TRUE(ZepJSFilesystem::ReadVolume(ZFString(path.c_str()), total, free, 103));
    EXPECT_FALSE(ZepJSFilesystem::ReadVolume(ZFString(path.c_str()), total, free, 105));
}

} // namespace

namespace {

// Turns the list into standard strings, which the test framework can compare and print.
std::vector<std::string> Texts(const std::vector<ZFString>& list) {
    std::vector<std::string> out;
    for (const ZFString& item : list)
        out.emplace_back(item.c_str());
    return out;
}

} // namespace

// Groups come out in order of folder, not of first appearance: "/a" leads though "/b/x" was given
// first. Inside a group, items are bare names, and "apple" goes before "Zed", which plain byte
// order would reverse.
TEST(TrashGroups, OneGroupPerFolderSortedWithoutRegardToCase) {
    std::vector<ZepTrashGroup> groups = ZepGroupTrashPaths(
        {ZFString("/b/x"), ZFString("/a/Zed"), ZFString("/b/Y"), ZFString("/a/apple")});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(std::string(groups[0].folder.c_str()), "/a");
    EXPECT_EQ(Texts(groups[0].items), (std::vector<std::string>{"apple", "Zed"}));
    EXPECT_EQ(std::string(groups[1].folder.c_str()), "/b");
    EXPECT_EQ(Texts(groups[1].items), (std::vector<std::string>{"x", "Y"}));
    EXPECT_TRUE(ZepGroupTrashPaths({}).empty());
}

TEST_F(FilesystemTest, ThreeFilesFromTwoFoldersGoToTheTrash) {
    Write(fDir / "one/a", "1");
    Write(fDir / "one/b", "22");
    Write(fDir / "two/c", "333");
    // The count of 3 further down holds only if nothing is left from other tests.
    ASSERT_TRUE(ZepEmptyTrash());
    // Written with "." and ".." on the way, and one through "~".
    std::string home = g_get_home_dir();
    // Cuts the home from the front of the test folder's path, so that "~" plus the rest names the
    // same place.
    std::string relative = fDir.string().substr(home.size());
    EXPECT_TRUE(ZepMoveToTrash({ZFString((fDir / "one/./a").c_str()),
                                ZFString((fDir / "two/../one/b").c_str()),
                                ZFString(("~" + relative + "/two/c").c_str())}));
    for (const char* gone : {"one/a", "one/b", "two/c"})
        EXPECT_FALSE(fs::exists(fDir / gone)) << gone;
    int items = 0;
    double bytes = 0;
    ASSERT_TRUE(ZepGetTrashInfo(items, bytes));
    EXPECT_EQ(items, 3);
    // 1 + 2 + 3 bytes, one file from each of the three spellings.
    EXPECT_EQ(bytes, 6);
    // A missing item fails the request; nothing at all to do, too.
    EXPECT_FALSE(ZepMoveToTrash({ZFString((fDir / "none").c_str())}));
    // The native call reports an empty list as false, where the script method returns undefined.
    EXPECT_FALSE(ZepMoveToTrash({}));
    ASSERT_TRUE(ZepEmptyTrash());
}

TEST_F(FilesystemTest, RevealFallsBackToTheFolderThatHoldsTheItem) {
    Write(fDir / "in/file.txt", "f");
    fs::create_symlink(fDir / "in/file.txt", fDir / "link");
    // A file is shown by opening its parent, a folder by opening itself. The link lies directly in
    // fDir, but the folder expected is that of its target.
    struct Case {
        fs::path path;
        fs::path folder;
    } cases[] = {
        {fDir / "in/file.txt", fDir / "in"},
        {fDir / "in", fDir / "in"},
        {fDir / "link", fDir / "in"}, // the link's target is shown
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(ZepRevealFallbackFolder(ZFString(c.path.c_str())).c_str()),
                  c.folder.string())
            << c.path;
}

// The two lists are parallel: the name at an index belongs to the path at that index, and the root
// comes first.
TEST(VolumeLists, PathsAndNamesMatchAndLeaveOutTheNetwork) {
    std::vector<std::string> paths = Texts(ZepGetVolumePaths());
    std::vector<std::string> names = Texts(ZepGetVolumeNames());
    // Fatal, because front() on an empty list is undefined behaviour.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "/");
    EXPECT_EQ(paths.size(), names.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_NE(paths[i], "/Network");
        EXPECT_FALSE(names[i].empty()) << paths[i];
    }
    // With the root alone the loop had little to prove, so the run is marked as skipped rather
    // than passed.
    if (paths.size() == 1)
        GTEST_SKIP() << "the volume monitor lists no volumes besides the root";
}
