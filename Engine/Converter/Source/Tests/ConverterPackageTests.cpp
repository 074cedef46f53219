// Flattening, listing and unflattening through the built converter: round
// trips, description decoding, the -o rules and untrusted record names.
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace convtest;

namespace {

// Runs with -v print this line ahead of everything else. The same conversions without -v are
// expected to leave r.out empty, so the exact comparisons below depend on the flag.
const char kBanner[] = "Pelmo Widget Converter v1.1e (build 12)\n";

// Splits at newlines: for "Hello.zep\nHello.js\n" the first name ends at 9, the second runs from
// 10 to 18, and start reaches 19, the size. A set drops order and duplicates, so a test that cares
// about either has to compare r.out itself.
std::set<std::string> Listing(const std::string& out) {
    std::set<std::string> names;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        names.insert(out.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Looks at direct children only. directory_iterator gives them in no set order, so callers compare
// the count or expect a single folder.
std::vector<fs::path> Subfolders(const fs::path& dir) {
    std::vector<fs::path> result;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_directory())
            result.push_back(e.path());
    return result;
}

TEST(ConverterPackage, SampleBundleRoundTrip) {
    TempDir dir;
    RunResult r = RunConverter({"-v", "-flat", SampleBundle().string(), "-o", dir / "Hello.wgt"});
    // The bundle yields three records, yet -v names only the description while flattening.
    EXPECT_EQ(r.out, std::string(kBanner) + "Adding Hello.zep\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    r = RunConverter({"-list", dir / "Hello.wgt"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. It is needed because the set comparison below loses the order.
    ASSERT_EQ(r.out.rfind("Hello.zep\n", 0), 0u) << "the description comes first";
    EXPECT_EQ(Listing(r.out),
              (std::set<std::string>{"Hello.zep", "Hello.js", "Resources/hello.png"}));

    r = RunConverter({"-unflat", dir / "Hello.wgt", "-o", dir / "Copy.widget"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(TreeContents(dir.path() / "Copy.widget"), TreeContents(SampleBundle()));
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the folder should have 0777 & ~022 = 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(dir.path() / "Copy.widget").permissions(), fs::perms(0777 & ~mask))
        << "the bundle folder gets the usual permissions";
}

// Records follow the description in name order, whatever order the folder
// lists them in; hidden items (names that begin with ".") stay out.
TEST(ConverterPackage, RecordsAreInNameOrderWithoutHiddenItems) {
    TempDir dir;
    const fs::path contents = dir.path() / "N.widget/Contents";
    fs::create_directories(contents / "b");
    fs::create_directories(contents / ".git");
    WriteFileBytes(contents / "N.zep", "<widget/>");
    // Created out of order on purpose. ".git/config" has an ordinary name inside a hidden folder
    // and "b/.DS_Store" a hidden name inside an ordinary one, so both ways of being hidden are
    // covered.
    for (const char* name : {"z.txt", "a.txt", "C.txt", "b/y", "b/x", "b.txt", ".hidden",
                             ".git/config", "b/.DS_Store"})
        WriteFileBytes(contents / name, name);
    RunResult r = RunConverter({"-flat", "N.widget", "-o", "N.wgt"}, dir.path().string());
    EXPECT_EQ(r.err, "");
    r = RunConverter({"-list", "N.wgt"}, dir.path().string());
    // Upper case sorts first ('C' is 0x43, 'a' is 0x61). Names are compared one folder level at a
    // time: "b" comes before "b.txt", so the folder's files precede it. Comparing whole paths byte
    // by byte would put "b.txt" first, since '.' (0x2E) is less than '/' (0x2F).
    EXPECT_EQ(r.out, "N.zep\nC.txt\na.txt\nb/x\nb/y\nb.txt\nz.txt\n");
}

TEST(ConverterPackage, EveryKindOfFileRoundTrips) {
    TempDir dir;
    fs::path b = dir.path() / "Mixed.widget" / "Contents";
    WriteFileBytes(b / "Mixed.zep",
                   "<?xml version=\"1.0\"?>\n<widget><debug>on</debug></widget>\n");
    // Every byte value once, including NUL, CR and LF, so any handling of the file as text or as a
    // C string would change it.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    WriteFileBytes(b / "bytes.bin", allBytes);
    WriteFileBytes(b / "empty.txt", "");
    // 70000 bytes is more than a 16-bit length can count (65535), and the path is several folders
    // deep.
    WriteFileBytes(b / "Resources/Images/deep/x.png", std::string(70000, '\x89'));
    WriteFileBytes(b / "Resources/old.zep", "<widget/>");
    WriteFileBytes(b / "Resources/OLD.ZEP", "<widget/>");
    WriteFileBytes(b / "name with spaces é.js", "var x = 1;\n");
    fs::create_directories(b / "EmptyFolder");

    RunResult r = RunConverter({"-flat", dir / "Mixed.widget", "-o", dir / "m.wgt"});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.err, "");
    r = RunConverter({"-list", dir / "m.wgt"});
    EXPECT_EQ(Listing(r.out),
              (std::set<std::string>{"Mixed.zep", "bytes.bin", "empty.txt",
                                     "Resources/Images/deep/x.png", "name with spaces é.js"}));

    r = RunConverter({"-v", "-unflat", dir / "m.wgt", "-o", dir / "Back.widget"});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Extracted Resources/Images/deep/x.png\n"), std::string::npos);
    // The .zep files below the top and the empty folder are not stored.
    fs::remove_all(b / "EmptyFolder");
    // remove() returns false for a missing file instead of throwing, so the two calls also work on
    // a file system that ignores letter case, where both names are one file.
    fs::remove(b / "Resources/old.zep");
    fs::remove(b / "Resources/OLD.ZEP");
    EXPECT_EQ(TreeContents(dir.path() / "Back.widget"), TreeContents(dir.path() / "Mixed.widget"));
}

// The description record holds the decoded text as UTF-8.
TEST(ConverterPackage, DescriptionIsStoredDecoded) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::string text = "<widget><about>caf\xC3\xA9</about></widget>";
    // UTF-16 little-endian with its byte-order mark: build from the ASCII parts.
    std::string le = "\xFF\xFE";
    // Each ASCII character becomes its own byte followed by a zero byte: '<' turns into 3C 00.
    for (unsigned char c : std::string("<widget><about>caf"))
        le += static_cast<char>(c), le += '\0';
    // U+00E9 is E9 00 in this byte order. The zero is appended as a char of its own, because
    // appending a C string stops at the first NUL and would drop it.
    le += "\xE9";
    le += '\0';
    for (unsigned char c : std::string("</about></widget>"))
        le += static_cast<char>(c), le += '\0';
    // The expected texts fix three rules: a byte-order mark is dropped, a declared encoding other
    // than utf-8 is rewritten to utf-8, and a text without a declaration gets none added.
    std::vector<Case> cases = {
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + text,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + text},
        {"utf-16 with byte-order mark", le, text},
        {"latin-1 declared",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><widget><about>caf\xE9</about></widget>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + text},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + text, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFileBytes(dir.path() / "D.widget/Contents/D.zep", c.bytes);
        RunResult r = RunConverter({"-flat", dir / "D.widget", "-o", dir / "d.wgt"});
        ASSERT_EQ(r.err, "");
        // The record is checked through -unflat, so the expected text is compared with the
        // extracted file rather than with bytes inside the package.
        r = RunConverter({"-unflat", dir / "d.wgt", "-o", dir / "E.widget"});
        ASSERT_EQ(r.err, "");
        EXPECT_EQ(ReadFileBytes(dir.path() / "E.widget/Contents/D.zep"), c.expected);
    }
}

// A description holding NUL characters is repaired (they become spaces), and
// the converter says so on its standard output.
TEST(ConverterPackage, RepairedDescriptionIsReported) {
    TempDir dir;
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><widget>a";
    const std::string tail = "b</widget>";
    // Adding '\0' as a char keeps it in the string; inside a literal it would cut the text short.
    WriteFileBytes(dir.path() / "N.widget/Contents/N.zep", head + '\0' + tail);
    RunResult r = RunConverter({"-flat", dir / "N.widget", "-o", dir / "n.wgt"});
    // The first number counts the whole text and the second stops at the NUL: head has 47
    // characters and tail 10, which gives length 58 and strlen 47. The message ends without a
    // newline.
    EXPECT_EQ(r.out, "Encoded string needs fixing (length " +
                         std::to_string(head.size() + 1 + tail.size()) + ", strlen " +
                         std::to_string(head.size()) + ")");
    EXPECT_EQ(r.err, "");
    r = RunConverter({"-unflat", dir / "n.wgt", "-o", dir / "M.widget"});
    // One NUL becomes one space, so the text keeps its length.
    EXPECT_EQ(ReadFileBytes(dir.path() / "M.widget/Contents/N.zep"), head + ' ' + tail);
}

TEST(ConverterPackage, OutputFolderTakesTheInputName) {
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    RunResult r = RunConverter({"-flat", SampleBundle().string(), "-o", dir / "out"});
    EXPECT_EQ(r.err, "");
    // When -o names an existing folder, the package is put inside it under the bundle's own name,
    // so here "Hello.widget" is a plain file and not a folder.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "out/Hello.widget"));

    fs::create_directories(dir.path() / "unpacked");
    // The same rule in the other direction: the package's file name becomes the name of the bundle
    // folder.
    r = RunConverter({"-unflat", dir / "out/Hello.widget", "-o", dir / "unpacked"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TreeContents(dir.path() / "unpacked/Hello.widget"), TreeContents(SampleBundle()));
}

TEST(ConverterPackage, FlatAndUnflatInOneRun) {
    TempDir dir;
    RunResult r =
        RunConverter({"-flat", "-unflat", SampleBundle().string(), "-o", dir / "both.wgt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "both.wgt"));
    // The -o name goes to the package, so the bundle ends up under a name this test doesn't fix.
    // It is found as the only folder there; the size check has to come before folders[0].
    std::vector<fs::path> folders = Subfolders(dir.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(TreeContents(folders[0]), TreeContents(SampleBundle()));
}

TEST(ConverterPackage, UnflattenReplacesAnExistingBundle) {
    TempDir dir;
    // The package has the bundle's name; -o names the folder that holds the bundle.
    MakePackage(dir.path() / "flat/P.widget", {{"P.zep", "<widget/>"}, {"new.txt", "new"}});
    // old.txt is not in the package and must disappear, which shows that the bundle is replaced as
    // a whole and not merged.
    WriteFileBytes(dir.path() / "P.widget/Contents/old.txt", "old");
    // Longer than the new content, so writing over it without truncating would leave "newle and
    // longer".
    WriteFileBytes(dir.path() / "P.widget/Contents/new.txt", "stale and longer");
    RunResult r = RunConverter({"-unflat", dir / "flat/P.widget", "-o", dir.path().string()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TreeContents(dir.path() / "P.widget"),
              (std::vector<std::pair<std::string, std::string>>{{"Contents/P.zep", "<widget/>"},
                                                                {"Contents/new.txt", "new"}}));
    // The two folders are "flat", which holds the package, and "P.widget".
    EXPECT_EQ(Subfolders(dir.path()).size(), 2u) << "no temporary folder is left behind";
}

// A package written in place of another keeps that one's permissions; a new
// one gets the usual ones.
TEST(ConverterPackage, ReplacedPackageKeepsItsPermissions) {
    TempDir dir;
    WriteFileBytes(dir.path() / "private.wgt", "old");
    fs::permissions(dir.path() / "private.wgt", fs::perms(0600));
    // One run replaces the existing file, the other creates a new one.
    for (const char* name : {"private.wgt", "new.wgt"})
        ASSERT_EQ(RunConverter({"-flat", SampleBundle().string(), "-o", dir / name}).err, "");
    EXPECT_EQ(fs::status(dir.path() / "private.wgt").permissions(), fs::perms(0600));
    // Without this, a run that never touched the file would also pass the permission check.
    EXPECT_NE(ReadFileBytes(dir.path() / "private.wgt"), "old");
    const mode_t mask = umask(0);
    umask(mask);
    // Files start from 0666, without execute bits: a mask of 022 gives 0644.
    EXPECT_EQ(fs::status(dir.path() / "new.wgt").permissions(), fs::perms(0666 & ~mask));
}

// Writing the package fails part way, as on a full disk: reported, and no
// partly written package is left behind.
TEST(ConverterPackage, FailedPackageWriteLeavesNoFile) {
    TempDir dir;
    // The test relies on the sample's package being larger than the 1024-byte limit; a smaller one
    // would be written in full and the run would succeed.
    RunResult r =
        RunConverterWithFileLimit({"-flat", SampleBundle().string(), "-o", dir / "h.wgt"}, 1024);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: ConvertWidgetBundle: Caught exception!\nError: FlattenBundle failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "h.wgt"));
}

// A pipe inside a bundle is not read (reading would wait for a writer forever):
// flattening stops with the read error and writes no package.
TEST(ConverterPackage, PipeInABundleIsRefused) {
    TempDir dir;
    // Works on a copy, so the pipe never gets into the shared sample bundle.
    CopyTree(SampleBundle(), dir.path() / "Hello.widget");
    // The name must not begin with ".", or the pipe would be left out as a hidden item and never
    // reach the read step.
    ASSERT_EQ(mkfifo((dir.path() / "Hello.widget/Contents/pipe").c_str(), 0600), 0);
    RunResult r = RunConverter({"-flat", "Hello.widget", "-o", "h.wgt"}, dir.path().string());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Unable to read Hello.widget/Contents/pipe\n"
                     "Error: failed to write files\nError: FlattenBundle failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "h.wgt"));
}

// Records that would overwrite each other, stand where another needs a
// folder, or unpack into different trees where letter case is ignored: the
// package is refused before anything is written. An existing bundle stays as
// it was, and without one nothing is left behind.
TEST(ConverterPackage, ConflictingRecordNamesAreRefused) {
    using Records = std::vector<std::pair<std::string, std::string>>;
    // Repeated and clashing names are kept apart where it matters. "b.txt" stands between the two
    // "a.txt" records, and "a-b" sorts between "a" and "a/b" because '-' (0x2D) is less than '/'
    // (0x2F), so a check of sorted neighbours alone would miss that conflict. Where only case
    // differs, the message gives the upper-case spelling first, even if its record comes second.
    const struct {
        const char* what;
        Records records;
        std::string problem; // after "Error: '<package>' holds "
    } cases[] = {
        {"the same name twice",
         {{"P.zep", "<widget/>"}, {"a.txt", "1"}, {"b.txt", "2"}, {"@a.txt", "3"}},
         "two records named 'a.txt'"},
        {"one name in two spellings",
         {{"P.zep", "<widget/>"}, {"d/./a.txt", "1"}, {"d//a.txt", "2"}},
         "two records named 'd/./a.txt'"},
        {"names that differ in case",
         {{"P.zep", "<widget/>"}, {"Read.me", "1"}, {"@READ.ME", "2"}},
         "records named 'READ.ME' and 'Read.me', which differ only in letter case"},
        {"folders that differ in case",
         {{"P.zep", "<widget/>"}, {"Images/a.png", "1"}, {"images/b.png", "2"}},
         "records named 'Images/a.png' and 'images/b.png', which differ only in letter case"},
        {"a file where a folder is needed",
         {{"P.zep", "<widget/>"}, {"a", "x"}, {"a-b", "y"}, {"a/b", "z"}},
         "a record named 'a' where the record 'a/b' needs a folder"},
        {"a folder where a file is wanted",
         {{"P.zep", "<widget/>"}, {"a/b/c", "x"}, {"A/B", "y"}},
         "records named 'A/B' and 'a/b/c', which differ only in letter case"},
        {"the same, in one case",
         {{"P.zep", "<widget/>"}, {"a/b/c", "x"}, {"a/b", "y"}},
         "a record named 'a/b' where the record 'a/b/c' needs a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string package = dir / "flat/P.widget";
        // The record file's writer replaces a record of the same name, so a
        // name marked "@" is written under another name and then renamed
        // in the name table.
        Records records = c.records;
        std::vector<std::string> renamed;
        for (auto& record : records) {
            // "@a.txt" is remembered as "a.txt" and written as "#.txt", giving the writer a name
            // it has not seen yet. Only the first character differs, so the later rename changes a
            // single byte and nothing in the package moves.
            if (record.first[0] == '@') {
                renamed.push_back(record.first.substr(1));
                record.first = "#" + renamed.back().substr(1);
            }
        }
        MakePackage(package, records);
        std::string bytes = ReadFileBytes(package);
        for (const std::string& name : renamed) {
            // The closing NUL ties the match to the end of a name. It is built as a string of one
            // character because adding the literal "\0" would add nothing.
            const std::string stand = "#" + name.substr(1) + std::string(1, '\0');
            // Takes the last match, so that earlier bytes that happen to look the same are not
            // altered.
            const size_t at = bytes.rfind(stand);
            ASSERT_NE(at, std::string::npos);
            bytes[at] = name[0];
        }
        WriteFileBytes(package, bytes);
        // Gives the first run an existing bundle, whose single file shows afterwards whether
        // anything was touched.
        WriteFileBytes(dir.path() / "P.widget/Contents/keep.txt", "keep");
        RunResult r = RunConverter({"-unflat", package, "-o", dir.path().string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: '" + package + "' holds " + c.problem +
                             "\nError: UnflattenBundle failed\n");
        EXPECT_EQ(TreeContents(dir.path() / "P.widget"), (Records{{"Contents/keep.txt", "keep"}}));
        EXPECT_EQ(Subfolders(dir.path()).size(), 2u);

        // The second run has no bundle to preserve, so any folder besides "flat" would be a
        // leftover of the refused extraction.
        fs::remove_all(dir.path() / "P.widget");
        r = RunConverter({"-unflat", package, "-o", dir.path().string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Subfolders(dir.path()), (std::vector<fs::path>{dir.path() / "flat"}));
    }
}

// A file that cannot be written stops the extraction (here a file-size limit,
// which the converter inherits, makes the write fail).
TEST(ConverterPackage, FailedWriteStopsUnflattening) {
    TempDir dir;
    // P.zep fits under the 4096-byte limit and big.bin, with 8192 bytes, does not, so the failure
    // comes after one file has been written. The limit affects writing only; the larger package
    // can still be read.
    MakePackage(
        dir.path() / "p.wgt",
        {{"P.zep", "<widget/>"}, {"big.bin", std::string(8192, 'b')}, {"after.txt", "never"}});
    RunResult r =
        RunConverterWithFileLimit({"-unflat", dir / "p.wgt", "-o", dir / "P.widget"}, 4096);
    EXPECT_EQ(r.out, "");
    // The / operator binds tighter than +, so the full path is built before the texts are joined.
    EXPECT_EQ(r.err, "Error: could not write to file '" + dir / "P.widget" +
                         "/Contents/big.bin'\nError: UnflattenBundle failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "P.widget")) << "no partial bundle is left";
    // Only p.wgt remains; files left in a temporary folder would raise the count.
    EXPECT_EQ(TreeContents(dir.path()).size(), 1u);
}

TEST(ConverterPackage, RecordNamesNeverLeaveTheBundle) {
    TempDir dir;
    // Lies inside the temporary folder, so a file that did escape would be noticed by the checks
    // below.
    fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    // "x/../../escape2.txt" goes down one level and up two, so looking only at the start of a name
    // would not catch it. The backslash counts as a separator even where the system allows it in
    // file names. "__METADATA__" is dropped without a warning, and the last record shows that
    // extraction goes on after the skipped ones.
    MakePackage(dir.path() / "p.wgt", {{"P.zep", "<widget/>"},
                                       {"../escape.txt", "1"},
                                       {"x/../../escape2.txt", "2"},
                                       {"..\\escape3.txt", "3"},
                                       {(outside / "abs.txt").string(), "4"},
                                       {"__METADATA__", "meta"},
                                       {"ok/fine.txt", "5"}});
    RunResult r = RunConverter({"-v", "-unflat", dir / "p.wgt", "-o", dir / "P.widget"});
    // Skipped names are warnings only and don't make the run fail.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "Extracted P.zep\nExtracted ok/fine.txt\n");
    EXPECT_EQ(r.err, "Warning: skipped '../escape.txt': the name leads outside the bundle\n"
                     "Warning: skipped 'x/../../escape2.txt': the name leads outside the bundle\n"
                     "Warning: skipped '..\\escape3.txt': the name leads outside the bundle\n"
                     "Warning: skipped '" +
                         (outside / "abs.txt").string() + "': the name leads outside the bundle\n");
    EXPECT_EQ(TreeContents(dir.path()).size(), 3u) << "p.wgt, P.zep and ok/fine.txt only";
    EXPECT_TRUE(fs::is_empty(outside));

    r = RunConverter({"-list", dir / "p.wgt"});
    EXPECT_EQ(r.out.find("__METADATA__"), std::string::npos);
}

} // namespace
