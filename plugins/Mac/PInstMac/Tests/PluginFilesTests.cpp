// Folders, file helpers, zip extraction and the log of the plug-in.
#include "PluginTestSupport.h"

#include "MyWidget.h"
#include "PluginFiles.h"
#include "PluginLog.h"
#include "StatusCheck.h"

#include <zip.h>

#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so that a link is reported itself and not its target. The mask keeps the set-id and
// sticky bits along with the permissions; a missing path gives 0, which matches none of the
// expected modes.
mode_t ModeOf(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Entry {
    std::string name;
    std::string data;
    unsigned mode = 0; // upper external attributes, 0 for none
    // Month counts from 1. The seconds are even because a zip entry stores its time in steps of
    // two seconds, so an odd value would not come back unchanged.
    int year = 2007, month = 3, day = 13, hour = 14, minute = 24, second = 56;
};

// A stored (uncompressed) archive, so a test can damage an entry's bytes.
void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    // A failed ASSERT leaves just this helper; the calling test goes on with an incomplete
    // archive.
    ASSERT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo info = {};
        info.tmz_date.tm_year = e.year;
        // Months count from 0 here, while the year is given in full.
        info.tmz_date.tm_mon = e.month - 1;
        info.tmz_date.tm_mday = e.day;
        info.tmz_date.tm_hour = e.hour;
        info.tmz_date.tm_min = e.minute;
        info.tmz_date.tm_sec = e.second;
        // Unix keeps its mode in the upper 16 bits: 0100755 becomes 0x81ED0000. An entry with mode
        // 0 carries no attributes.
        info.external_fa = static_cast<uLong>(e.mode) << 16;
        // Method 0 stores the bytes as they are. The value (3 << 8) | 20 is 788: host system 3,
        // Unix, in the upper byte, which tells readers that the attributes hold a Unix mode, and
        // format version 2.0 in the lower.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, 0, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory; without it the archive could not be opened.
    zipClose(zip, nullptr);
}

// Zip times carry no time zone and are read as local time. For 2001-02-03 the fields become 101, 1
// and 3, and tm_isdst -1 lets mktime work out daylight saving itself.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

} // namespace

using FilesTest = PluginFolders;

TEST_F(FilesTest, PathsAndFolders) {
    const struct {
        const char* path;
        const char* component;
        const char* joined;
    } joins[] = {{"/a", "b", "/a/b"},      {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
                 {"/", "b", "/b"},         {"a", "b", "a/b"},    {"", "b", "b"},
                 {"/a//", "b/c", "/a/b/c"}};
    // Exactly one slash joins the parts, however many the two sides bring. An empty base adds
    // none, so "" and "b" stay the relative "b".
    for (const auto& j : joins)
        EXPECT_EQ(AppendPathComponent(j.path, j.component), j.joined) << j.path;

    fs::path deep = Root() / "x" / "y" / "z";
    // With n = 1 the last component is never created.
    EXPECT_TRUE(CreateDirectories(deep.string(), 1));
    EXPECT_TRUE(fs::is_directory(deep.parent_path()));
    EXPECT_FALSE(fs::exists(deep));
    // With 0 the last component is created as well.
    EXPECT_TRUE(CreateDirectories(deep.string(), 0));
    EXPECT_TRUE(fs::is_directory(deep));
    // Everything there already: nothing to do, true.
    EXPECT_TRUE(CreateDirectories(deep.string(), 0));
    // A file in the way.
    WriteFile(Root() / "file", "x");
    EXPECT_FALSE(CreateDirectories((Root() / "file" / "sub").string(), 0));

    // Nothing to remove counts as success.
    EXPECT_TRUE(RemoveFileIfExists((Root() / "nothing").string()));
    fs::create_symlink(Root() / "x", Root() / "link");
    EXPECT_TRUE(RemoveFileIfExists((Root() / "link").string()));
    EXPECT_TRUE(fs::is_directory(deep)) << "a link is removed, not followed";
    // Despite the name a folder is removed too, with everything in it: "x" still holds "y/z" here.
    EXPECT_TRUE(RemoveFileIfExists((Root() / "x").string()));
    EXPECT_FALSE(fs::exists(Root() / "x"));
    EXPECT_TRUE(FileExists((Root() / "file").string()));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FilesTest, PrivateFoldersBelongToTheUserAlone) {
    // Asking for the folder also creates it, together with its parent, and both must come out with
    // mode 0700.
    std::string downloads = GetDownloadsFolder();
    EXPECT_EQ(downloads, (Root() / "cache" / "Pelmo Installer Downloads").string());
    EXPECT_EQ(ModeOf(downloads), 0700u);
    EXPECT_EQ(ModeOf(Root() / "cache"), 0700u);
    std::string scratch = GetWidgetScratchFolder();
    EXPECT_EQ(scratch, (Root() / "cache" / ".widgetzip").string());
    EXPECT_EQ(ModeOf(scratch), 0700u);

    // A folder that others could enter is closed again.
    chmod(downloads.c_str(), 0755);
    EXPECT_EQ(GetDownloadsFolder(), downloads);
    EXPECT_EQ(ModeOf(downloads), 0700u);

    // A link in the folder's place is refused, not followed.
    fs::remove(downloads);
    // The plain remove above works because the downloads folder is still empty. Its name is then
    // taken by a link to another folder.
    fs::create_directory(Root() / "elsewhere");
    fs::create_symlink(Root() / "elsewhere", downloads);
    EXPECT_EQ(GetDownloadsFolder(), "");

    // The argument chooses the place: true gives the folder under "etc", false the one under
    // "config".
    EXPECT_EQ(GetPreferencesFolder(true), (Root() / "etc" / "Pelmo Installer").string());
    EXPECT_EQ(GetPreferencesFolder(false), (Root() / "config" / "Pelmo Installer").string());
    EXPECT_FALSE(fs::exists(Root() / "config" / "Pelmo Installer")) << "never created";
    EXPECT_FALSE(GetPluginResourcesFolder().empty());
}

TEST(ExportedFunctions, BufferRule) {
    char buffer[16];
    // Filled with a known letter so that a call which must not write can be told from one that
    // did.
    std::memset(buffer, 'x', sizeof buffer);
    // The result has three meanings: 0xFFFFFFFF when there is no value, the length without the
    // terminator when the buffer is missing or too small, and 0 when the text was copied.
    EXPECT_EQ(FillExportBuffer("", buffer, sizeof buffer), 0xFFFFFFFFu);
    EXPECT_EQ(FillExportBuffer("abcd", nullptr, 0), 4u);
    EXPECT_EQ(FillExportBuffer("abcd", buffer, 4), 4u);
    EXPECT_EQ(buffer[0], 'x') << "nothing copied into a buffer of exactly the length";
    // Four characters and the terminator need five bytes, so 5 is the smallest size that works.
    EXPECT_EQ(FillExportBuffer("abcd", buffer, 5), 0u);
    EXPECT_STREQ(buffer, "abcd");

    std::string folder = FindWidgetsFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).filename(), "Widgets");
    EXPECT_EQ(folder.rfind((fs::temp_directory_path() / "pinstmac-documents-").string(), 0), 0u)
        << "the tests' own documents folder, never the user's: " << folder;
    // The usual two steps of a caller: ask for the length with no buffer, then call again with one
    // byte more.
    unsigned length = GetWidgetsFolder(nullptr, 0);
    ASSERT_EQ(length, folder.size());
    std::vector<char> exact(length);
    EXPECT_EQ(GetWidgetsFolder(exact.data(), length), length);
    std::vector<char> room(length + 1);
    EXPECT_EQ(GetWidgetsFolder(room.data(), length + 1), 0u);
    EXPECT_EQ(std::string(room.data()), folder);
}

TEST_F(FilesTest, ZipHandleLifeCycle) {
    fs::path archive = Root() / "a.zip";
    MakeZip(archive, {{"one.txt", "1"}});
    // The handle has to go through ZipInit before any other call; null then means that no archive
    // is open, and closing or extracting reports false.
    ZipHandle zip;
    ZipInit(zip);
    EXPECT_EQ(zip, nullptr);
    EXPECT_FALSE(ZipClose(zip));
    EXPECT_FALSE(ZipExtractAll(zip, (Root() / "out").string(), nullptr, false));
    // A failed open must leave the handle null, since an open on a handle already in use is
    // refused, and the next one has to succeed.
    EXPECT_FALSE(ZipOpen(zip, (Root() / "missing.zip").string()));
    ASSERT_TRUE(ZipOpen(zip, archive.string()));
    ZipHandle open = zip;
    EXPECT_FALSE(ZipOpen(zip, archive.string()));
    EXPECT_EQ(zip, open) << "the open archive is left as it was";
    EXPECT_FALSE(ZipExtractAll(zip, "", nullptr, false));
    EXPECT_TRUE(ZipClose(zip));
    EXPECT_EQ(zip, nullptr);
    ASSERT_TRUE(ZipOpen(zip, archive.string()));
    // ZipDestroy also ends an archive that is still open, without a ZipClose before it.
    ZipDestroy(zip);
    EXPECT_EQ(zip, nullptr);
}

TEST_F(FilesTest, ExtractionRestoresModesAndTimesAndRefusesEscapes) {
    fs::path archive = Root() / "a.zip";
    // Ordinary entries are mixed with two whose names lead out of the target folder. "plain.txt"
    // has no mode and a date of its own, so that the time can be checked exactly.
    MakeZip(archive, {{"bin/tool", "#!/bin/sh\n", 0100755},
                      {"setid", "s", 0104755},
                      {"plain.txt", "text", 0, 2001, 2, 3, 4, 5, 6},
                      {"../escape.txt", "bad"},
                      {"/absolute.txt", "bad"},
                      {"folder/", "", 040755},
                      {"folder/inner.txt", "in", 0100600}});
    fs::path out = Root() / "out";
    ZipHandle zip;
    ZipInit(zip);
    ASSERT_TRUE(ZipOpen(zip, archive.string()));

    // The old content has to disappear: seven names are expected afterwards, not eight.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(ZipExtractAll(zip, out.string(), &names, true));
    EXPECT_EQ(names.size(), 7u);
    // Listing gives names as they are stored, the escaping ones included, and still returns true.
    EXPECT_EQ(names[3], "../escape.txt");
    EXPECT_FALSE(fs::exists(out)) << "listing writes nothing";

    // Two refused entries make the whole result false, yet the other five are written, as the
    // checks below show.
    EXPECT_FALSE(ZipExtractAll(zip, out.string(), &names, false));
    ZipClose(zip);
    EXPECT_EQ(ReadFile(out / "bin" / "tool"), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(out / "bin" / "tool"), 0755u);
    EXPECT_EQ(ModeOf(out / "setid"), 0755u) << "set-id bits are masked off";
    EXPECT_EQ(ModeOf(out / "folder" / "inner.txt"), 0600u);
    EXPECT_EQ(ReadFile(out / "plain.txt"), "text");
    struct stat st;
    ASSERT_EQ(stat((out / "plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, LocalTime(2001, 2, 3, 4, 5, 6));
    // This is where "../escape.txt" would land, seen from "out".
    EXPECT_FALSE(fs::exists(Root() / "escape.txt"));
    EXPECT_FALSE(fs::exists("/absolute.txt"));
    // An absolute name is refused outright; it is not turned into a relative one by dropping the
    // slash.
    EXPECT_FALSE(fs::exists(out / "absolute.txt"));
}

TEST_F(FilesTest, DamagedEntriesAndOverlongNamesAreSkippedAndTheRestWritten) {
    fs::path archive = Root() / "a.zip";
    MakeZip(archive, {{"1.txt", "FIRST-ENTRY"},
                      {"2.txt", "SECOND-ENTRY"},
                      {std::string(1024, 'n'), "name too long"},
                      {"3.txt", "THIRD"}});
    std::string bytes = ReadFile(archive);
    // The text can be found because entries are stored uncompressed.
    size_t at = bytes.find("SECOND-ENTRY");
    ASSERT_NE(at, std::string::npos);
    // One byte is exchanged for another, so all offsets in the archive stay right and just this
    // entry's checksum fails.
    bytes[at] = 'Z'; // the stored checksum no longer matches
    WriteFile(archive, bytes);

    ZipHandle zip;
    ZipInit(zip);
    ASSERT_TRUE(ZipOpen(zip, archive.string()));
    std::vector<std::string> names;
    EXPECT_FALSE(ZipExtractAll(zip, (Root() / "out").string(), &names, false));
    ZipClose(zip);
    // The damaged entry is listed although its file is not kept, while the overlong name does not
    // appear at all.
    EXPECT_EQ(names, (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
    EXPECT_EQ(ReadFile(Root() / "out" / "1.txt"), "FIRST-ENTRY");
    EXPECT_FALSE(fs::exists(Root() / "out" / "2.txt"));
    EXPECT_EQ(ReadFile(Root() / "out" / "3.txt"), "THIRD");
}

// --- the log ---

using LogTest = PluginFolders;

TEST_F(LogTest, WritesOnlyWithTheSwitchAndMarksEachChangeOfSource) {
    fs::path switchFile = Root() / "etc" / "Pelmo Installer" / "DoLog";
    EXPECT_EQ(GetLogSwitchFile(), switchFile.string());
    fs::path folder = Root() / "state" / "Pelmo Installer";
    EXPECT_EQ(GetLogFolder(), folder.string());

    LogOpen();
    EXPECT_EQ(PluginLogStream(), nullptr) << "no switch file, no log";
    bool evaluated = false;
    // The assignment inside the argument reveals whether the macro evaluates it.
    PLOG("%d\n", (evaluated = true) ? 1 : 0);
    EXPECT_FALSE(evaluated) << "the arguments are not evaluated while logging is off";
    EXPECT_FALSE(fs::exists(folder));

    // An empty file is enough: its presence is the switch, not its content.
    WriteFile(switchFile, "");
    LogOpen();
    ASSERT_NE(PluginLogStream(), nullptr);
    EXPECT_EQ(ModeOf(folder), 0700u);
    PLOG("one %d\n", 1);
    PLOG("two\n");
    // Removing any existing object first makes the next call create one, which is what writes the
    // "Creating StatusCheck" line.
    StatusCheck::Destroy();
    StatusCheck::Instance(); // a statement of another source file
    StatusCheck::Destroy();
    PLOG("three\n");
    fs::remove(switchFile); // does not stop an open log
    PLOG("four\n");
    LogClose();

    // Read after LogClose, when everything buffered has reached the file.
    std::string log = ReadFile(folder / kLogFileName);
    EXPECT_NE(log.find("[PluginLog.cpp]\nLine "), std::string::npos);
    EXPECT_NE(log.find("Log Opened: "), std::string::npos);
    EXPECT_NE(log.find("Build Created: "), std::string::npos);
    size_t one = log.find("[PluginFilesTests.cpp]\nLine ");
    ASSERT_NE(one, std::string::npos);
    size_t two = log.find(": two\n", one);
    ASSERT_NE(two, std::string::npos);
    // The next marker after the first one is the same as the next one after "two", so none lies
    // between the two statements.
    EXPECT_EQ(log.find("[PluginFilesTests.cpp]", one + 1), log.find("[PluginFilesTests.cpp]", two))
        << "one marker for consecutive statements of a file";
    // Each search starts where the last one ended, so the order of the entries is checked and not
    // just their presence.
    size_t other = log.find("[StatusCheck.cpp]\nLine ", two);
    ASSERT_NE(other, std::string::npos);
    EXPECT_NE(log.find("Creating StatusCheck\n", other), std::string::npos);
    size_t back = log.find("[PluginFilesTests.cpp]\nLine ", other);
    ASSERT_NE(back, std::string::npos);
    EXPECT_NE(log.find(": three\n", back), std::string::npos);
    EXPECT_NE(log.find(": four\n", back), std::string::npos);
    EXPECT_NE(log.find("Log closed\n"), std::string::npos);
    EXPECT_EQ(ModeOf(folder / kLogFileName), 0600u);

    // A second load appends a new header.
    WriteFile(switchFile, "");
    LogOpen();
    LogClose();
    std::string again = ReadFile(folder / kLogFileName);
    // The first part must equal the earlier log byte for byte, which shows that the file was
    // extended and not rewritten. The new header is then looked for behind that part.
    EXPECT_EQ(again.compare(0, log.size(), log), 0);
    EXPECT_NE(again.find("Log Opened: ", log.size()), std::string::npos);
}

TEST_F(LogTest, NothingIsWrittenThroughALink) {
    fs::path switchFile = Root() / "DoLog";
    WriteFile(switchFile, "");
    fs::path victim = Root() / "victim.txt";
    WriteFile(victim, "precious");

    // The log file itself is a link.
    fs::path folder = Root() / "logs";
    fs::create_directories(folder);
    fs::create_symlink(victim, folder / kLogFileName);
    // Capturing begins before the log is opened. It redirects the descriptor, not the stream, so
    // the comparison with stderr below still holds.
    testing::internal::CaptureStderr();
    LogOpenAt(switchFile.string(), folder.string());
    EXPECT_EQ(PluginLogStream(), stderr) << "the log falls back to standard error";
    PLOG("through the link?\n");
    LogClose();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("through the link?"), std::string::npos);
    EXPECT_EQ(ReadFile(victim), "precious");

    // The log folder is a link to someone else's folder.
    fs::path theirs = Root() / "theirs";
    fs::create_directories(theirs);
    fs::create_symlink(theirs, Root() / "linked");
    testing::internal::CaptureStderr();
    // Here the file name is free and the folder itself is the link, so a check of the file alone
    // would not notice it.
    LogOpenAt(switchFile.string(), (Root() / "linked").string());
    PLOG("through the folder link?\n");
    LogClose();
    // The text is not needed, but the capture has to be ended.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(theirs / kLogFileName));
}

TEST_F(FilesTest, WidgetVersionsOfZipPackedPackages) {
    fs::path versioned = Root() / "Versioned.widget";
    // The package is itself a zip file, and its version stands in the attribute of the XML file
    // inside it.
    MakeZip(versioned, {{"Versioned.widget/Contents/Versioned.zep",
                         "<?xml version=\"1.0\"?><widget name=\"V\" version=\"2.5.1\"/>"}});
    fs::path bare = Root() / "Bare.widget";
    MakeZip(bare,
            {{"Bare.widget/Contents/Bare.zep", "<?xml version=\"1.0\"?><widget name=\"B\"/>"}});

    // Without a buffer the call gives the length: "2.5.1" has five characters, so the eight bytes
    // below are enough.
    unsigned length = GetWidgetVersion(versioned.c_str(), nullptr, 0);
    EXPECT_EQ(length, 5u);
    char buffer[8];
    EXPECT_EQ(GetWidgetVersion(versioned.c_str(), buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "2.5.1");
    // The widget code must unpack into the plug-in's private scratch folder, and both interfaces
    // have to name the same one.
    EXPECT_EQ(MyWidget::GetTempDirectory(), (Root() / "cache" / ".widgetzip").string());
    EXPECT_EQ(ZFWidgetFile::GetUnzipDirectory().native_string(),
              ZFString(MyWidget::GetTempDirectory().c_str()));

    // A readable package without a version attribute gives the same answer as a missing file, a
    // path that is not valid UTF-8 and a null path.
    EXPECT_EQ(GetWidgetVersion(bare.c_str(), buffer, sizeof buffer), 0xFFFFFFFFu);
    EXPECT_EQ(GetWidgetVersion((Root() / "missing.widget").c_str(), buffer, sizeof buffer),
              0xFFFFFFFFu);
    EXPECT_EQ(GetWidgetVersion("\xff\xfe", buffer, sizeof buffer), 0xFFFFFFFFu);
    EXPECT_EQ(GetWidgetVersion(nullptr, buffer, sizeof buffer), 0xFFFFFFFFu);
}
