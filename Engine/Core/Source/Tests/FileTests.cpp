/*
 * Exercises file access, mapping, path queries, copying, moving, listing and wildcard matching
 * against the real file system. The tests prepare files in a ScratchFolder through standard
 * streams and std::filesystem, call the ZF or Zep function, and then mostly inspect the disk by
 * that same independent route, so an error in writing cannot be masked by a matching one in
 * reading. Failures come back as error codes, false or empty text, and many checks also pin what a
 * failed call must leave untouched. The current directory belongs to the whole process, so the
 * test that changes it has to put it back.
 */
#include "FileTestSupport.h"
#include "ZFFile.h"
#include "ZFFileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(ZFFile, OpenCreatesOnlyWhenAskedAndInAnExistingFolder) {
    ScratchFolder dir;
    ZFFile missing(dir.Z("missing"));
    EXPECT_EQ(missing.Open(ZFFile::kRead), kZFFileNotFoundErr);
    EXPECT_FALSE(fs::exists(dir.Path("missing")));

    // kCreate makes the file but not its parent folder; the second check shows that the failed
    // call left no folder behind.
    ZFFile noFolder(dir.Z("nope/file"));
    EXPECT_EQ(noFolder.Open(ZFFile::kCreate), kZFFileNotFoundErr);
    EXPECT_FALSE(fs::exists(dir.Path("nope")));

    ZFFile created(dir.Z("new"));
    // kCreate alone is enough to make the file, without kWrite.
    EXPECT_EQ(created.Open(ZFFile::kCreate), kZFNoErr);
    EXPECT_TRUE(fs::is_regular_file(dir.Path("new")));
    EXPECT_EQ(created.GetLength(), 0u);
}

// Follows one file through a chain of calls in which each step depends on the position and
// contents left by the one before, so the steps cannot be reordered freely.
TEST(ZFFile, ReadWritePositionAndLength) {
    ScratchFolder dir;
    WriteBytes(dir.Path("f"), "0123456789");
    ZFFile file(dir.Z("f"));
    ASSERT_EQ(file.Open(ZFFile::kRead | ZFFile::kWrite), kZFNoErr);
    EXPECT_EQ(file.GetLength(), 10u); // opening never shortens

    char buffer[16] = {};
    unsigned long actual = 0;
    EXPECT_EQ(file.SetPosition(6), kZFNoErr);
    // Position 6 of 10 leaves four bytes. A read of eight delivers those four, reports the count
    // and still returns kZFEOFErr, so callers must look at the count before they discard the data.
    EXPECT_EQ(file.Read(buffer, 8, &actual), kZFEOFErr);
    EXPECT_EQ(actual, 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");

    EXPECT_EQ(file.SetPosition(2), kZFNoErr);
    EXPECT_EQ(file.Write("ab", 2), kZFNoErr);
    EXPECT_EQ(file.GetPosition(), 4u);
    // A null pointer is accepted when the length is zero, and the call counts as a success.
    EXPECT_EQ(file.Write(nullptr, 0), kZFNoErr);
    // Seeking past the end returns an error but still moves: the position stops at the length, 10,
    // and not at the old 4.
    EXPECT_EQ(file.SetPosition(99), kZFEOFErr);
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_EQ(file.SetEOF(5), kZFNoErr);
    EXPECT_EQ(file.GoToEOF(), kZFNoErr);
    EXPECT_EQ(file.GetPosition(), 5u);
    file.Close();
    file.Close();
    // Writing "ab" at position 2 turned 0123456789 into 01ab456789, and SetEOF(5) then kept the
    // first five bytes. The second Close must do nothing.
    EXPECT_EQ(ReadBytes(dir.Path("f")), "01ab4");
}

// GetLength and GetPosition return their value directly and have no room for an error code, so
// they throw on a closed file. Read does return a code and reports the failure that way.
TEST(ZFFile, QueriesOnAClosedFileThrow) {
    ZFFile file(ZFString("/nonexistent"));
    EXPECT_THROW(file.GetLength(), ZFFile::FileNotOpen);
    EXPECT_THROW(file.GetPosition(), ZFFile::FileNotOpen);
    char c;
    EXPECT_NE(file.Read(&c, 1, nullptr), kZFNoErr);
}

TEST(ZFMappedFile, MapsWholeFilesAndReadsChunks) {
    ScratchFolder dir;
    WriteBytes(dir.Path("empty"), "");
    WriteBytes(dir.Path("data"), "abcdef");
    ZFMappedFile map;
    // An empty file cannot be mapped because a mapping needs at least one byte, so it fails just
    // like a missing one.
    EXPECT_FALSE(map.Open(dir.Z("empty")));
    EXPECT_FALSE(map.Open(dir.Z("missing")));
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so a blocking
    // open would hang the test and not merely fail it.
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(map.Open(dir.Z("pipe"))); // at once, not when a writer comes
    EXPECT_EQ(map.GetBytes(), nullptr);

    ASSERT_TRUE(map.Open(dir.Z("data")));
    EXPECT_EQ(map.GetLength(), 6u);
    char buffer[8] = {};
    unsigned long actual = 99;
    // The arguments are offset, then count. An offset equal to the length, 6, is already outside:
    // the call fails and leaves actual at its seeded 99.
    EXPECT_FALSE(map.ReadChunk(6, 1, buffer, &actual));
    EXPECT_EQ(actual, 99u);
    // Offset 4 leaves two of the four bytes asked for. They are copied and counted, yet the result
    // is false, because true means that the whole chunk was read.
    EXPECT_FALSE(map.ReadChunk(4, 4, buffer, &actual));
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_TRUE(map.ReadChunk(1, 3, buffer, &actual));
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    map.Close();
    map.Close();
    EXPECT_EQ(map.GetBytes(), nullptr);
}

TEST(ZFFileUtils, QueriesOnFilesFoldersAndNothing) {
    ScratchFolder dir;
    WriteBytes(dir.Path("f.txt"), "x");
    EXPECT_FALSE(ZFFileUtils::Exists(ZFPath()));
    EXPECT_FALSE(ZFFileUtils::IsDirectory(ZFPath()));
    EXPECT_FALSE(ZFFileUtils::IsFile(ZFPath()));
    EXPECT_TRUE(ZFFileUtils::IsFile(ZFPath(dir.Z("f.txt"))));
    EXPECT_TRUE(ZFFileUtils::IsDirectory(ZFPath(dir.Z())));

    // Seeded with a value that neither answer uses, so the checks prove that it was written: 1 for
    // a folder, 0 for a plain file.
    unsigned long attributes = 7;
    EXPECT_TRUE(ZFFileUtils::GetAttributes(ZFPath(dir.Z()), attributes));
    EXPECT_EQ(attributes, 1u);
    EXPECT_TRUE(ZFFileUtils::GetAttributes(ZFPath(dir.Z("f.txt")), attributes));
    EXPECT_EQ(attributes, 0u);
    EXPECT_FALSE(ZFFileUtils::GetAttributes(ZFPath(dir.Z("missing")), attributes));

    long time = -1;
    // A missing file is not an error here: the call succeeds with time 0, so callers must test the
    // time to detect it.
    EXPECT_TRUE(ZFFileUtils::GetLastModified(ZFPath(dir.Z("missing")), time));
    EXPECT_EQ(time, 0);
    EXPECT_TRUE(ZFFileUtils::GetLastModified(ZFPath(dir.Z("f.txt")), time));
    EXPECT_GT(time, 1000000000);

    // The two deletes differ on a missing path: DeleteFile counts it as done, DeletePath as a
    // failure. DeleteFile also refuses folders, which DeletePath removes.
    EXPECT_TRUE(ZFFileUtils::DeleteFile(ZFPath(dir.Z("missing"))));
    EXPECT_FALSE(ZFFileUtils::DeletePath(ZFPath(dir.Z("missing"))));
    EXPECT_FALSE(ZFFileUtils::DeleteFile(ZFPath(dir.Z())));
}

TEST(ZFFileUtils, CreateAndDeleteFolders) {
    ScratchFolder dir;
    ZFPath deep(dir.Z("a/b/c"));
    EXPECT_TRUE(ZFFileUtils::CreateDirectory(deep));
    EXPECT_TRUE(fs::is_directory(dir.Path("a/b/c")));
    // A folder that already exists counts as success, so callers need not check first.
    EXPECT_TRUE(ZFFileUtils::CreateDirectory(deep));
    WriteBytes(dir.Path("a/b/c/f"), "x");
    // A link inside is removed, never followed.
    WriteBytes(dir.Path("keep"), "k");
    fs::create_symlink(dir.Path("keep"), dir.Path("a/b/link"));
    EXPECT_TRUE(ZFFileUtils::DeletePath(ZFPath(dir.Z("a"))));
    EXPECT_FALSE(fs::exists(dir.Path("a")));
    // The link's target lies outside the deleted tree, so its surviving contents show that only
    // the link went.
    EXPECT_EQ(ReadBytes(dir.Path("keep")), "k");
}

TEST(ZFFileUtils, TempPathsAreFreshAndPrivate) {
    ZFString a = ZFFileUtils::GetNewTempFilePath();
    ZFString b = ZepGetNewTempFilePath();
    ASSERT_FALSE(a.empty());
    EXPECT_FALSE(a == b);
    // The call only hands out a name; nothing exists there until the caller creates it. The parent
    // folder does exist already, and the checks below require it to belong to this user with no
    // access for others.
    EXPECT_FALSE(fs::exists(Text(a)));
    struct stat st;
    ASSERT_EQ(stat(fs::path(Text(a)).parent_path().c_str(), &st), 0);
    // The mask drops the file type bits, which stat returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    // The path can be used as a file or a folder.
    EXPECT_TRUE(ZepWriteBinaryFile(a, "x", 1));
    EXPECT_TRUE(ZFFileUtils::CreateDirectory(ZFPath(b)));
    // These paths lie outside any ScratchFolder, so the test has to remove them itself.
    fs::remove(Text(a));
    fs::remove(Text(b));
}

TEST(ZFFileUtils, MD5OfFiles) {
    ScratchFolder dir;
    WriteBytes(dir.Path("abc"), "abc");
    WriteBytes(dir.Path("empty"), "");
    EXPECT_EQ(Text(ZFFileUtils::GetMD5ForFile(ZFPath(dir.Z("abc")))),
              "900150983cd24fb0d6963f7d28e17f72");
    // An empty file gives empty text and not the digest of zero bytes, so the result alone cannot
    // tell it from a missing file.
    EXPECT_TRUE(ZFFileUtils::GetMD5ForFile(ZFPath(dir.Z("empty"))).empty());
    EXPECT_TRUE(ZFFileUtils::GetMD5ForFile(ZFPath(dir.Z("missing"))).empty());
}

TEST(ZFFileUtils, UniqueNames) {
    ScratchFolder dir;
    // The dot in the folder's name checks that the extension is looked for in the file name only.
    fs::create_directory(dir.Path("my.folder"));
    ZFPath folder(dir.Z("my.folder"));
    EXPECT_EQ(Text(ZFFileUtils::GetUniqueName(folder, "Clock.zep")), "Clock.zep");
    WriteBytes(dir.Path("my.folder/Clock.zep"), "");
    WriteBytes(dir.Path("my.folder/Clock 1.zep"), "");
    // Clock.zep and Clock 1.zep are both taken, so counting goes on to 2; the number goes before
    // the extension.
    EXPECT_EQ(Text(ZFFileUtils::GetUniqueName(folder, "Clock.zep")), "Clock 2.zep");
    WriteBytes(dir.Path("my.folder/Notes"), "");
    EXPECT_EQ(Text(ZFFileUtils::GetUniqueName(folder, "Notes")), "Notes 1 ");
}

TEST(ZFFileUtils, BinaryFilesAreWrittenWhole) {
    ScratchFolder dir;
    ZFString path = dir.Z("b");
    EXPECT_TRUE(ZepWriteBinaryFile(path, "0123456789", 10));
    // Three bytes over ten: if the old file were not cut, abc3456789 would remain.
    EXPECT_TRUE(ZepWriteBinaryFile(path, ZFBuffer("abc")));
    EXPECT_EQ(ReadBytes(dir.Path("b")), "abc");
    ZFBuffer data;
    EXPECT_TRUE(ZepReadBinaryFile(path, data));
    EXPECT_EQ(std::string(data.GetBytes(), data.GetLength()), "abc");
    EXPECT_FALSE(ZepReadBinaryFile(dir.Z("missing"), data));
    EXPECT_FALSE(ZepWriteBinaryFile(dir.Z("no/such/folder"), "x", 1));
    EXPECT_TRUE(ZepIsReadableFile(path));
    // A folder is refused even though its permissions allow reading.
    EXPECT_FALSE(ZepIsReadableFile(dir.Z()));
    EXPECT_FALSE(ZepIsReadableFile(ZFString()));
}

TEST(ZFFileUtils, TextFilesWriteAndAppend) {
    ScratchFolder dir;
    ZFPath path(dir.Z("t.txt"));
    // Appending to a file that does not exist yet creates it.
    EXPECT_TRUE(ZFFileUtils::WriteTextFile(path, "h\xC3\xA9", ZFFileUtils::kWriteAppend));
    EXPECT_TRUE(ZFFileUtils::WriteTextFile(path, "llo", ZFFileUtils::kWriteAppend));
    EXPECT_EQ(ReadBytes(dir.Path("t.txt")), "h\xC3\xA9llo");
    // Seeded with a different value, so the later comparison proves that ReadTextFile sets it.
    unsigned encoding = 0xFFFFFFFF;
    ZFString text;
    EXPECT_TRUE(ZFFileUtils::ReadTextFile(path, encoding, text));
    EXPECT_EQ(Text(text), "h\xC3\xA9llo");
    EXPECT_EQ(encoding, 0x08000100u);
    EXPECT_TRUE(ZFFileUtils::WriteTextFile(path, "new", ZFFileUtils::kWriteReplace));
    EXPECT_EQ(Text(ZepReadFile(dir.Z("t.txt"), encoding)), "new");
    // ZepReadFile reports failure only as empty text, which an empty file would give too.
    // ZepReadTextFile returns a bool that tells them apart.
    EXPECT_TRUE(ZepReadFile(dir.Z("missing"), encoding).empty());
    EXPECT_FALSE(ZepReadTextFile(dir.Z("missing"), encoding, text));
}

TEST(ZFFileUtils, CopyIntoFoldersAndOverFiles) {
    ScratchFolder dir;
    WriteBytes(dir.Path("src.txt"), "new contents");
    fs::create_directory(dir.Path("into"));
    // An existing folder as destination means "into it, under the source's own name".
    EXPECT_TRUE(ZepCopyFile(dir.Z("src.txt"), dir.Z("into")));
    EXPECT_EQ(ReadBytes(dir.Path("into/src.txt")), "new contents");

    // The old text is longer than the new one, so any bytes left over from it would show.
    WriteBytes(dir.Path("old.txt"), "old contents that are longer");
    EXPECT_TRUE(ZepCopyFile(dir.Z("src.txt"), dir.Z("old.txt")));
    EXPECT_EQ(ReadBytes(dir.Path("old.txt")), "new contents");

    // A failed copy leaves the destination alone and no temporary behind.
    EXPECT_FALSE(ZepCopyFile(dir.Z("missing"), dir.Z("old.txt")));
    EXPECT_EQ(ReadBytes(dir.Path("old.txt")), "new contents");

    // Folders are copied whole, links as links.
    fs::create_directories(dir.Path("tree/sub"));
    WriteBytes(dir.Path("tree/sub/a"), "A");
    fs::create_symlink("sub/a", dir.Path("tree/link"));
    // The destination does not exist here, so the tree takes that name and is not placed inside
    // it. The link's target is relative and resolves within the copy as well.
    EXPECT_TRUE(ZepCopyFile(dir.Z("tree"), dir.Z("copy")));
    EXPECT_EQ(ReadBytes(dir.Path("copy/sub/a")), "A");
    EXPECT_TRUE(fs::is_symlink(dir.Path("copy/link")));
    // Copying onto an existing folder of that name fails and keeps it.
    fs::create_directories(dir.Path("copy/src.txt/inner"));
    EXPECT_FALSE(ZepCopyFile(dir.Z("src.txt"), dir.Z("copy")));
    EXPECT_TRUE(fs::is_directory(dir.Path("copy/src.txt/inner")));
    // The three entries are sub, link and src.txt; a temporary left by the failed copy would make
    // a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("copy")), fs::directory_iterator()), 3);

    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 5); // src.txt into old.txt tree copy
}

TEST(ZFFileUtils, MoveWithEachConflictMode) {
    ScratchFolder dir;
    fs::create_directory(dir.Path("to"));
    WriteBytes(dir.Path("x.txt"), "mine");
    WriteBytes(dir.Path("to/x.txt"), "theirs");
    WriteBytes(dir.Path("to/x 1.txt"), "theirs too");

    EXPECT_FALSE(ZepMoveFile(dir.Z("x.txt"), dir.Z("to"), kFileConflictFail));
    EXPECT_EQ(ReadBytes(dir.Path("to/x.txt")), "theirs");
    EXPECT_TRUE(fs::exists(dir.Path("x.txt")));

    // The names x.txt and x 1.txt are taken in the target folder, so the moved file becomes x
    // 2.txt and neither of the others changes.
    EXPECT_TRUE(ZepMoveFile(dir.Z("x.txt"), dir.Z("to"), kFileConflictKeepBoth));
    EXPECT_EQ(ReadBytes(dir.Path("to/x 2.txt")), "mine");
    EXPECT_FALSE(fs::exists(dir.Path("x.txt")));

    WriteBytes(dir.Path("x.txt"), "replacement");
    // This time the destination names the file itself and not its folder; both forms reach the
    // same conflict check.
    EXPECT_TRUE(ZepMoveFile(dir.Z("x.txt"), dir.Z("to/x.txt"), kFileConflictReplace));
    EXPECT_EQ(ReadBytes(dir.Path("to/x.txt")), "replacement");

    // A folder in the way is never replaced.
    fs::create_directories(dir.Path("to/d"));
    WriteBytes(dir.Path("d"), "file");
    EXPECT_FALSE(ZepMoveFile(dir.Z("d"), dir.Z("to"), kFileConflictReplace));
    EXPECT_TRUE(fs::is_directory(dir.Path("to/d")));

    // This also shows that the refused move above left its source in place.
    EXPECT_TRUE(ZepMoveFile(dir.Z("d"), dir.Z("plain"), kFileConflictFail));
    EXPECT_EQ(ReadBytes(dir.Path("plain")), "file");
    EXPECT_FALSE(ZepMoveFile(dir.Z("gone"), dir.Z("other"), kFileConflictFail));
}

TEST(ZFPathMatcher, Wildcards) {
    // Each row gives a name, a pattern and the expected result. A star may match nothing, a
    // question mark needs one character, and letter case counts. In "*abd" against abcabd the
    // first "ab" leads nowhere, so the matcher must go back and let the star take more. A closing
    // bracket directly after the opening one is a member of the set, and an unclosed set matches
    // nothing. A final backslash stands for itself. The \x80 rows fit signed bytes: -128 lies
    // within -128 to 1 but not within 1 to 127.
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"Clock.zep", "*.zep", true},
        {"Clock.ZEP", "*.zep", false},
        {"beta", "[^a-c]*", false},
        {"delta", "[^a-c]*", true},
        {"zx", "[a-]x", true},
        {"*", "\\*", true},
        {"a", "\\*", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"abc", "[^", false},
        {"", "[^", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"]", "[]]", true},
        {"a", "[]a]", true},
        {"b", "[a", false},
        {"a\\", "a\\", true},
        {"ab", "a\\", false},
        {"a.b.c", "**.c", true},
        {"abcabd", "*abd", true},
        {"\x80", "[\x01-\x7f]", false},
        {"\x80", "[\x80-\x01]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZFPathMatcher(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(ZFFileUtils, ListingsAndLocating) {
    ScratchFolder dir;
    for (const char* name : {"b.widget", "A.widget", ".hidden.widget", "c.txt"})
        WriteBytes(dir.Path(name), "");
    std::vector<ZFPath> items;
    // Unlike the locating calls below, the listing includes names that start with a dot.
    EXPECT_EQ(ZFFileUtils::GetFolderContents(ZFPath(dir.Z()), "*.widget", items), 3u);
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(Text(item.leaf()));
    // Folder order depends on the file system, so the names are sorted before comparing; byte
    // order puts the dot before A, and A before b.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.widget", "A.widget", "b.widget"}));
    EXPECT_EQ(Text(items[0].branch_path().native_string()), dir.Path());

    // A plain file has no contents to list. The three earlier items must be cleared and not kept.
    EXPECT_EQ(ZFFileUtils::GetFolderContents(ZFPath(dir.Z("c.txt")), "*", items), 0u);
    EXPECT_TRUE(items.empty());

    ZFPath found("unchanged");
    EXPECT_TRUE(ZFFileUtils::LocateFirstFileMatching(ZFPath(dir.Z()), "*.widget", found));
    // The first match goes by name, not by creation: b.widget was written first. The hidden file
    // is passed over, and the last call shows that even a pattern starting with a dot does not
    // find it. Failed searches leave found as it was.
    EXPECT_EQ(Text(found.leaf()), "A.widget");
    EXPECT_TRUE(ZFFileUtils::LocateFirstFileMatching(ZFPath(dir.Z()), "B*", found) == false);
    EXPECT_FALSE(ZFFileUtils::LocateFirstFileMatching(ZFPath(dir.Z()), ".h*", found));
    EXPECT_EQ(Text(found.leaf()), "A.widget");
}

TEST(ZFFileUtils, PathTextsAndCurrentDirectory) {
    ScratchFolder dir;
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(Text(ZepJSToPlatformPath("/a/b")), "/a/b");
    // The home folder may itself be reached through a link, so the expected text is resolved in
    // the same way.
    EXPECT_EQ(Text(ZepJSToPlatformPath("~/x")), Text(ZepResolvePath(ZFString(home))) + "/x");
    EXPECT_EQ(Text(ZepPlatformToJSPath("~/x")), "~/x");

    // A link to a folder whose name is not UTF-8 resolves to no text: the path
    // comes back as given instead of an exception.
    fs::create_directory(dir.Path("\xFF\xFE"));
    fs::create_symlink(dir.Path("\xFF\xFE"), dir.Path("link"));
    EXPECT_EQ(Text(ZepResolvePath(dir.Z("link"))), dir.Path("link"));

    std::string before = Text(ZFFileUtils::GetCurrentDirectory().native_string());
    // The temporary directory may be a link, while the system reports the current directory with
    // links resolved, so the comparison needs the canonical path.
    std::string real = fs::canonical(dir.Path()).string();
    {
        StCurrentDirectory change(dir.Z());
        // A second save would record the scratch folder as the place to return to, and Restore
        // would then stay there.
        change.Set(); // saved once
        EXPECT_EQ(fs::current_path().string(), real);
        EXPECT_EQ(Text(ZepAbsolutePath("x")), real + "/x");
        change.Restore();
        EXPECT_EQ(fs::current_path().string(), before);
        // Moves somewhere else by hand so that a Restore that wrongly acted twice would be
        // noticed.
        fs::current_path("/");
        change.Restore(); // nothing saved any more
        EXPECT_EQ(fs::current_path().string(), "/");
        fs::current_path(before);
    }
    // The inner block ends before dir is destroyed, so the process is never left standing in a
    // removed folder.
    EXPECT_EQ(fs::current_path().string(), before);
}

TEST(ZFFile, ExistsAndDelete) {
    ScratchFolder dir;
    fs::create_directory(dir.Path("folder"));
    fs::create_symlink(dir.Path("gone"), dir.Path("dangling"));
    EXPECT_TRUE(ZFFile::Exists(dir.Z("folder")));
    EXPECT_TRUE(ZFFile::Exists(dir.Z("dangling"))); // the link itself is there
    EXPECT_FALSE(ZFFile::Exists(dir.Z("gone")));
    EXPECT_FALSE(ZFFile::Exists(ZFString()));

    ZFFile file(dir.Z("file"));
    EXPECT_FALSE(file.Exists());
    ASSERT_EQ(file.Open(ZFFile::kWrite | ZFFile::kCreate), kZFNoErr);
    EXPECT_TRUE(file.Exists());
    // The name is removed behind the object's back. Its open handle keeps the file alive, so the
    // answer changes only after Close.
    fs::remove(dir.Path("file"));
    EXPECT_TRUE(file.Exists()); // open, so still there for this object
    file.Close();
    EXPECT_FALSE(file.Exists());

    ZFFile open(dir.Z("open"));
    ASSERT_EQ(open.Open(ZFFile::kWrite | ZFFile::kCreate), kZFNoErr);
    EXPECT_TRUE(open.Delete());
    // Delete also closes the object.
    EXPECT_FALSE(open.IsOpen());
    EXPECT_FALSE(fs::exists(dir.Path("open")));
    EXPECT_FALSE(open.Delete()); // nothing left to delete

    ZFFile folder(dir.Z("folder"));
    EXPECT_TRUE(folder.Delete());
    EXPECT_FALSE(fs::exists(dir.Path("folder")));
    ZFFile link(dir.Z("dangling"));
    EXPECT_TRUE(link.Delete());
    // is_symlink looks at the link itself; fs::exists would follow it and be false even if the
    // dangling link were still there.
    EXPECT_FALSE(fs::is_symlink(dir.Path("dangling")));
}

TEST(ZFFileUtils, StandardDirectories) {
    ZFPath path(ZFString("unchanged"));
    // For a directory it does not serve, the call returns false and leaves the path alone.
    EXPECT_FALSE(ZFFileUtils::GetStandardDirectoryPath(static_cast<ZFFileUtils::DirID>(1), path));
    EXPECT_STREQ(path.native_string().c_str(), "unchanged");
    ASSERT_TRUE(
        ZFFileUtils::GetStandardDirectoryPath(ZFFileUtils::kApplicationSupportDirectory, path));
    EXPECT_TRUE(path.is_complete());
}
