/*
 * Packs folders with ZFZipUtils, unpacks them again and compares the results on real files below a
 * scratch folder that each test creates for itself. Two helpers work beside the code under test:
 * MakeArchive writes entry names through minizip exactly as given, and EntryNames reads the names
 * straight from the archive's bytes, so neither depends on Zip or Unzip being right. Tree turns a
 * folder into a sorted map, which lets one comparison check names, contents and folders together.
 * The later tests feed Unzip names that lead out of the destination, damaged or missing archives
 * and bare names, and expect refusal without stray files.
 */
#include "FileTestSupport.h"
#include "ZFZipUtils.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Parent folders are made first because an output stream does not create them. The stream is a
// temporary, so the file is flushed and closed by the end of the statement and can be read or
// packed at once.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty contents also
// proves that the file is there.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every item below root: relative name to contents ("<dir>" for folders).
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> items;
    // The iterator does not descend into links to folders by default, so such a link counts as one
    // item. The folder test follows links, which is why the link itself is recorded as "<dir>".
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        items[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path());
    }
    return items;
}

// An archive written entry by entry, names exactly as given.
void MakeArchive(const fs::path& archive,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile z = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    // A fatal assertion only returns from this helper, which must therefore return void; the
    // calling test goes on after it.
    ASSERT_NE(z, nullptr);
    for (auto& [name, data] : entries) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, data.data(), data.size()), ZIP_OK);
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
}

std::vector<std::string> EntryNames(const fs::path& archive) {
    // Read back with the unpacker's own building blocks: unzip into a scratch
    // folder would hide folder entries, so list through minizip's writer's
    // counterpart instead.
    std::vector<std::string> names;
    std::ifstream in(archive, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Central directory headers: signature, then the name at offset 46.
    for (size_t pos = bytes.find("PK\1\2"); pos != std::string::npos;
         pos = bytes.find("PK\1\2", pos + 4)) {
        // The fixed part of a header is 46 bytes long. A match closer to the end than that has no
        // complete header, so the search stops.
        if (pos + 46 > bytes.size())
            break;
        // The name length is a 16-bit little-endian number at offset 28. The casts keep bytes
        // above 127 from turning negative: 0x2C and 0x01 give 44 + 256 = 300.
        unsigned len = static_cast<unsigned char>(bytes[pos + 28]) |
                       (static_cast<unsigned char>(bytes[pos + 29]) << 8);
        names.push_back(bytes.substr(pos + 46, len));
    }
    return names;
}

} // namespace

TEST(ZFZipUtils, FolderRoundTrip) {
    ScratchFolder tmp;
    fs::path src = tmp.Path("W.widget");
    WriteFile(src / "Contents" / "main.zep", "<widget/>\n");
    // The length is given because the text starts with a zero byte; without it the string would
    // end up empty.
    WriteFile(src / "Contents" / "Resources" / "a.bin", std::string("\0\1\2\xff", 4));
    WriteFile(src / ".hidden", "dot");
    std::string big;
    // Narrowing to char keeps the low eight bits, so the 200000 bytes repeat every 256 and
    // compress well.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>(i * 7);
    WriteFile(src / "big.dat", big);
    fs::create_directories(src / "Empty");

    fs::path archive = tmp.Path("w.zip");
    ASSERT_TRUE(
        ZFZipUtils::Zip(ZFString(archive.c_str()), {ZFPath(ZFString(src.c_str()))}, ZFPath()));
    auto names = EntryNames(archive);
    EXPECT_NE(std::find(names.begin(), names.end(), "W.widget/"), names.end());
    // An empty folder has no file whose path could bring it back, so it needs an entry of its own,
    // marked by the trailing slash.
    EXPECT_NE(std::find(names.begin(), names.end(), "W.widget/Empty/"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "W.widget/Contents/main.zep"), names.end());

    fs::path out = tmp.Path("out");
    ASSERT_TRUE(ZFZipUtils::Unzip(ZFString(archive.c_str()), ZFString(out.c_str())));
    // Comparing whole trees also catches extra files, and covers the dot file and the binary
    // contents that are not checked by name.
    EXPECT_EQ(Tree(out / "W.widget"), Tree(src));
    EXPECT_TRUE(fs::is_directory(out / "W.widget" / "Empty"));
}

TEST(ZFZipUtils, BasePrefixAndSymbolicLinkLoops) {
    ScratchFolder tmp;
    WriteFile(tmp.Path("a.txt"), "A");
    fs::path folder = tmp.Path("f");
    WriteFile(folder / "x.txt", "X");
    // Following this link would lead to f/self/self and so on without end.
    fs::create_directory_symlink(folder, folder / "self"); // a loop back to its parent
    fs::create_symlink(folder / "x.txt", folder / "alias.txt");

    fs::path archive = tmp.Path("p.zip");
    ASSERT_TRUE(ZFZipUtils::Zip(
        ZFString(archive.c_str()),
        {ZFPath(ZFString(tmp.Path("a.txt").c_str())), ZFPath(ZFString(folder.c_str()))},
        ZFPath(ZFString("pkg"))));
    auto names = EntryNames(archive);
    // Sorting keeps the test independent of the order in which the folder is walked.
    std::sort(names.begin(), names.end());
    // The looping folder link has no entry at all, while the link to a file is packed under its
    // own name like an ordinary file. Both sources sit below the "pkg" prefix.
    EXPECT_EQ(names,
              (std::vector<std::string>{"pkg/a.txt", "pkg/f/", "pkg/f/alias.txt", "pkg/f/x.txt"}));

    fs::path out = tmp.Path("out");
    ASSERT_TRUE(ZFZipUtils::Unzip(ZFString(archive.c_str()), ZFString(out.c_str())));
    EXPECT_EQ(ReadFile(out / "pkg" / "a.txt"), "A");
    EXPECT_EQ(ReadFile(out / "pkg" / "f" / "alias.txt"), "X");
}

TEST(ZFZipUtils, AnArchiveInsideThePackedFolderIsLeftOut) {
    // The archive grows while it is written; packing it into itself would
    // never end.
    ScratchFolder tmp;
    fs::path folder = tmp.Path("f");
    std::string data;
    // The product is unsigned and wraps at 32 bits, and the shift picks its middle bits. The bytes
    // vary enough to compress badly, so the archive gets large while it is being written.
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(folder / "noise.bin", data);
    fs::path archive = folder / "f.zip";
    ASSERT_TRUE(
        ZFZipUtils::Zip(ZFString(archive.c_str()), {ZFPath(ZFString(folder.c_str()))}, ZFPath()));
    auto names = EntryNames(archive);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f/", "f/noise.bin"}));
}

TEST(ZFZipUtils, NamesThatAreNotUTF8RoundTrip) {
    ScratchFolder tmp;
    fs::path folder = tmp.Path("f");
    // The byte 0xE9 announces a longer sequence in UTF-8, but a "." follows it, so the name is
    // invalid as UTF-8. It must come back byte for byte.
    WriteFile(folder / "caf\xe9.txt", "latin");
    fs::path archive = tmp.Path("n.zip");
    ASSERT_TRUE(
        ZFZipUtils::Zip(ZFString(archive.c_str()), {ZFPath(ZFString(folder.c_str()))}, ZFPath()));
    fs::path out = tmp.Path("out");
    ASSERT_TRUE(ZFZipUtils::Unzip(ZFString(archive.c_str()), ZFString(out.c_str())));
    EXPECT_EQ(ReadFile(out / "f" / "caf\xe9.txt"), "latin");
}

TEST(ZFZipUtils, HostileEntriesAreRefusedAndTheRestExtracted) {
    ScratchFolder tmp;
    fs::path dest = tmp.Path("dest");
    fs::path outside = tmp.Path("outside");
    fs::create_directories(dest);
    fs::create_directories(outside);
    // A link inside the destination that leads out of it.
    fs::create_directory_symlink(outside, dest / "link");

    fs::path archive = tmp.Path("evil.zip");
    std::string absolute = tmp.Path("abs.txt");
    // The first seven names each try another way out: plain and nested "..", backslashes as
    // separators, an absolute path, a rooted one, a drive prefix and a link already on disk. Only
    // the last one may be written.
    MakeArchive(archive, {{"../escape.txt", "1"},
                          {"sub/../../escape2.txt", "2"},
                          {"sub\\..\\..\\escape3.txt", "3"},
                          {absolute, "4"},
                          {"\\rooted.txt", "5"},
                          {"C:evil.txt", "6"},
                          {"link/through.txt", "7"},
                          {"good/ok.txt", "fine"}});

    // One refused entry makes the whole call report failure, yet the good entry after the refused
    // ones must still be extracted.
    EXPECT_FALSE(ZFZipUtils::Unzip(ZFString(archive.c_str()), ZFString(dest.c_str())));
    EXPECT_EQ(ReadFile(dest / "good" / "ok.txt"), "fine");
    // One step up from "dest" is the scratch folder, so that is where an escaped file would show
    // up. For "sub/../../escape2.txt" the first ".." only cancels "sub" and the second one leaves
    // "dest".
    EXPECT_FALSE(fs::exists(tmp.Path("escape.txt")));
    EXPECT_FALSE(fs::exists(tmp.Path("escape2.txt")));
    EXPECT_FALSE(fs::exists(tmp.Path("escape3.txt")));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(Tree(dest).size(), 3u); // link, good, good/ok.txt

    // A file already there is replaced, not written through: a hard link to a
    // file outside keeps the outside file as it was.
    WriteFile(outside / "shared.txt", "outside");
    fs::create_hard_link(outside / "shared.txt", dest / "shared.txt");
    fs::path replace = tmp.Path("replace.zip");
    MakeArchive(replace, {{"shared.txt", "inside"}});
    EXPECT_TRUE(ZFZipUtils::Unzip(ZFString(replace.c_str()), ZFString(dest.c_str())));
    // Both names share one file until the unpacking. Writing into the existing file would change
    // the outside name too, so the two checks together prove that a new file took its place.
    EXPECT_EQ(ReadFile(dest / "shared.txt"), "inside");
    EXPECT_EQ(ReadFile(outside / "shared.txt"), "outside");

    // An archive of safe names only succeeds.
    fs::path fine = tmp.Path("fine.zip");
    // A leading "." and dots inside a name are harmless; ".." counts only when it is a whole path
    // component.
    MakeArchive(fine, {{"a/b/c.txt", "c"}, {"./d.txt", "d"}, {"e..f.txt", "e"}});
    EXPECT_TRUE(ZFZipUtils::Unzip(ZFString(fine.c_str()), ZFString(dest.c_str())));
    EXPECT_EQ(ReadFile(dest / "a" / "b" / "c.txt"), "c");
    EXPECT_EQ(ReadFile(dest / "e..f.txt"), "e");
}

TEST(ZFZipUtils, MissingArchiveAndUnwritableTarget) {
    ScratchFolder tmp;
    EXPECT_FALSE(
        ZFZipUtils::Unzip(ZFString(tmp.Path("none.zip").c_str()), ZFString(tmp.Path("d").c_str())));
    // The archive's parent folder does not exist, and Zip must report that as a failure.
    EXPECT_FALSE(ZFZipUtils::Zip(ZFString(tmp.Path("no/such/dir.zip").c_str()),
                                 {ZFPath(ZFString(tmp.Path().c_str()))}, ZFPath()));
    fs::path junk = tmp.Path("junk.zip");
    WriteFile(junk, "this is not an archive");
    EXPECT_FALSE(ZFZipUtils::Unzip(ZFString(junk.c_str()), ZFString(tmp.Path("d").c_str())));
}

TEST(ZFZipUtils, EntryNameRules) {
    // Backslashes and drive prefixes are refused on every platform, so an archive is judged the
    // same wherever it is opened. "..a" passes because the two dots are only part of a longer
    // name.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {{"a.txt", true}, {"a/b/", true},      {"..a", true},          {"a/..", false},
                 {"..", false},   {"a\\..\\b", false}, {"/etc/passwd", false}, {"\\x", false},
                 {"d:x", false},  {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ZFZipUtils::IsSafeEntryName(c.name, strlen(c.name)), c.safe) << c.name;
    // The length is passed separately, so the check sees the zero byte in the middle. A C string
    // would end at "a" there, and the name checked would differ from the name used.
    EXPECT_FALSE(ZFZipUtils::IsSafeEntryName("a\0b", 3));
}
