// The writing side of the record file: the exact bytes of a small package,
// block reuse, replacement by name in any letter case, deletion, protected
// files and the errors of writing without permission.
#include "ZFDataFile.h"

#include "ZepScramble.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const unsigned long kType = ZFDataFile::kFlatPackageTypeCode;
// Starts an empty file, dropping what the path held before, and lets a test read back through the
// same object.
const short kCreateMode = ZFDataFile::kCreate | ZFDataFile::kWrite | ZFDataFile::kRead;
// All 64 bits set: the value for "no block", found in empty list heads and returned by
// FindRecord() when a name is missing.
const uint64_t kNone = ~0ull;

// Gives each test a fresh directory and a path in it. The package itself does not exist until a
// test opens it with kCreateMode.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "writer-XXXXXX").string();
        // mkdtemp() writes the real name into pattern, so dir can be taken from it only
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "p.wgt").string();
    }
    // Also runs after a failed assertion. The file objects are locals of the test body, so they
    // are destroyed by then.
    void TearDown() override { fs::remove_all(dir); }

    // Reads from disk, so the writing ZFDataFile must be finished first, by Close() or by the end
    // of its scope.
    std::string Bytes() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The marker text keeps a missing record apart from one with no bytes. Passing the length
    // keeps zero bytes in the data.
    static std::string Data(ZFDataFile& file, const char* name) {
        ZFBuffer data;
        if (!file.GetRecord(ZFString(name), data))
            return "<missing>";
        return std::string(data.GetBytes(), data.GetLength());
    }
    // Moves the file's position to the block before reading its header; a result of 0 means
    // success. EXPECT is used because ASSERT cannot leave a function that returns a value.
    static ZFDataFile::RecordHeader HeaderAt(ZFDataFile& file, unsigned long long offset) {
        ZFDataFile::RecordHeader header;
        file.SetPosition(offset);
        EXPECT_EQ(file.ReadRecordHeader(header, false), 0);
        return header;
    }

    fs::path dir;
    std::string path;
};

// Puts the low byte first whatever the machine's own order: 72 becomes the bytes 48 00 00 00 in
// hex.
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
std::string Le64(uint64_t v) {
    return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32));
}
// Builds a block as it lies in the file: four 32-bit numbers and two 64-bit fields make a 32-byte
// header, and the data follows. The caller's size must count both, so five bytes of data need 37.
std::string Block(uint32_t size, uint32_t nameOffset, const std::string& data) {
    return Le32(size) + Le32(nameOffset) + Le32(static_cast<uint32_t>(data.size())) + Le32(1) +
           Le64(kNone) + Le64(kNone) + data;
}

TEST_F(WriterTest, OneFiveByteRecordIsByteExact) {
    {
        ZFDataFile file(kType, ZFString(path.c_str()));
        ASSERT_TRUE(file.Open(kCreateMode));
        file.AddRecord(ZFString("a.txt"), 5, "ABCDE");
        file.Close();
    }
    // The file header takes 72 bytes, so the only record starts at 72 and is both first and last.
    // Its 37 bytes end at 109, where the index block starts; that takes 48 bytes and ends at 157,
    // where the name block starts.
    std::string expected = std::string("wdgt") + Le32(0) + Le32(1) + Le32(0) + Le64(72) + Le64(72) +
                           Le64(kNone) + Le64(kNone) + Le64(157) + Le64(109) + Le32(0) + Le32(0);
    expected += Block(37, 0, "ABCDE");
    // The index and name blocks have no name of their own and carry 0xFFFFFFFF and 0xFFFFFFFE in
    // that field. The one index entry is 16 bytes and ends with the record's offset, 72.
    expected += Block(48, 0xFFFFFFFF, Le32(0) + Le32(0) + Le64(72));
    // Length 6 includes the name's terminating zero: 32 + 6 = 38, and 157 + 38 gives the 195
    // checked next.
    expected += Block(38, 0xFFFFFFFE, std::string("a.txt", 6));
    ASSERT_EQ(expected.size(), 195u);
    EXPECT_EQ(Bytes(), expected);

    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(ZFDataFile::kMapped));
    EXPECT_EQ(Data(file, "A.TXT"), "ABCDE");
}

TEST_F(WriterTest, RecordsKeepTheirOrderAndSurviveReopening) {
    {
        ZFDataFile file(kType, ZFString(path.c_str()));
        ASSERT_TRUE(file.Open(kCreateMode));
        file.AddRecord(ZFString("Main.zep"), ZFBuffer("<widget/>"));
        file.AddRecord(ZFString("Resources/b.png"), ZFBuffer(std::string(3000, 'b').c_str()));
        // There is no Close() here, so the destructor at the end of the scope has to finish the
        // file.
        file.AddRecord(ZFString("a.js"), ZFBuffer("x"));
    }
    {
        // Reopened for writing: one more record, the tables rewritten.
        ZFDataFile file(kType, ZFString(path.c_str()));
        // Without kCreate the three earlier records stay.
        ASSERT_TRUE(file.Open(ZFDataFile::kRead | ZFDataFile::kWrite));
        file.AddRecord(ZFString("late.txt"), ZFBuffer("late"));
        file.Close();
    }
    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(ZFDataFile::kRead));
    std::string names;
    // The iterator follows the record list, so names come in the order of adding and not sorted.
    for (auto it = file.Begin(); it != file.End(); ++it)
        names += std::string((*it).GetName().c_str()) + ";";
    EXPECT_EQ(names, "Main.zep;Resources/b.png;a.js;late.txt;");
    EXPECT_EQ(file.GetFileHeader().recordCount, 4u);
    EXPECT_EQ(Data(file, "resources/B.PNG"), std::string(3000, 'b'));
    EXPECT_EQ(Data(file, "late.txt"), "late");
}

TEST_F(WriterTest, SameNameInOtherCaseReplacesTheRecord) {
    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(kCreateMode));
    file.AddRecord(ZFString("one.txt"), ZFBuffer("1111"));
    file.AddRecord(ZFString("two.txt"), ZFBuffer("2222"));
    const unsigned long long first = file.GetFileHeader().firstRecord;

    // Fits: rewritten in place, the old spelling kept.
    file.AddRecord(ZFString("ONE.TXT"), ZFBuffer("11"));
    EXPECT_EQ(file.GetFileHeader().firstRecord, first);
    EXPECT_EQ(file.GetFileHeader().recordCount, 2u);
    // Four bytes made a block of 32 + 4 = 36. It keeps that size although two bytes are in use
    // now.
    EXPECT_EQ(HeaderAt(file, first).blockSize, 36u);
    EXPECT_EQ(HeaderAt(file, first).dataLength, 2u);
    EXPECT_STREQ((*file.Begin()).GetName().c_str(), "one.txt");

    // Too big: the old block is freed and a new one, with the new spelling, is
    // linked at the end of the record list.
    file.AddRecord(ZFString("One.Txt"), ZFBuffer("1111111111"));
    // Ten bytes need a block of 42, more than the 36 available. One record goes and one comes, so
    // the count stays 2.
    EXPECT_EQ(file.GetFileHeader().recordCount, 2u);
    EXPECT_EQ(file.GetFileHeader().freeCount, 1u);
    EXPECT_EQ(file.GetFileHeader().firstFree, first);
    std::string names;
    for (auto it = file.Begin(); it != file.End(); ++it)
        names += std::string((*it).GetName().c_str()) + ";";
    EXPECT_EQ(names, "two.txt;One.Txt;");
    EXPECT_EQ(Data(file, "one.txt"), "1111111111");
}

// KELVIN SIGN folds to a plain k, although it takes three bytes in UTF-8 and k takes one, so
// comparing byte by byte would not do. The four calls leave two records, each with the later data.
TEST_F(WriterTest, NamesMatchByCaseFoldingBeyondAscii) {
    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(kCreateMode));
    file.AddRecord(ZFString("\xC3\x89t\xC3\xA9.txt"), ZFBuffer("1")); // Été.txt
    file.AddRecord(ZFString("\xE2\x84\xAA.txt"), ZFBuffer("2"));      // KELVIN SIGN
    file.AddRecord(ZFString("\xC3\xA9T\xC3\x89.TXT"), ZFBuffer("3")); // éTÉ.TXT
    file.AddRecord(ZFString("k.txt"), ZFBuffer("4"));
    EXPECT_EQ(file.GetFileHeader().recordCount, 2u);
    EXPECT_EQ(Data(file, "\xC3\xA9t\xC3\xA9.txt"), "3");
    EXPECT_EQ(Data(file, "K.TXT"), "4");
    file.Close();
    // Reopened, the names already stored are found again.
    ASSERT_TRUE(file.Open(ZFDataFile::kRead | ZFDataFile::kWrite));
    file.AddRecord(ZFString("K.Txt"), ZFBuffer("5"));
    EXPECT_EQ(file.GetFileHeader().recordCount, 2u);
    EXPECT_EQ(Data(file, "k.txt"), "5");
}

TEST_F(WriterTest, FreedBlocksAreReusedWhole) {
    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(kCreateMode));
    file.AddRecord(ZFString("big"), ZFBuffer(std::string(100, 'x').c_str()));
    file.AddRecord(ZFString("keep"), ZFBuffer("k"));
    const unsigned long long bigBlock = file.GetFileHeader().firstRecord;
    EXPECT_TRUE(file.DeleteRecord(ZFString("BIG")));
    // The name is already gone, so the second deletion returns false and the counts below reflect
    // one deletion.
    EXPECT_FALSE(file.DeleteRecord(ZFString("big")));
    EXPECT_EQ(file.GetFileHeader().recordCount, 1u);
    EXPECT_EQ(file.GetFileHeader().freeCount, 1u);
    EXPECT_EQ(Data(file, "big"), "<missing>");

    file.AddRecord(ZFString("small"), ZFBuffer("s"));
    // The new record needs only 33 bytes but takes the whole freed block of 32 + 100 = 132 at its
    // old offset, which leaves the free list empty.
    EXPECT_EQ(file.GetFileHeader().freeCount, 0u);
    EXPECT_EQ(file.GetFileHeader().firstFree, kNone);
    EXPECT_EQ(file.FindRecord(ZFString("small")), bigBlock);
    EXPECT_EQ(HeaderAt(file, bigBlock).blockSize, 132u) << "never split";
    file.Close();

    // A second object reads the result, so what counts is the file on disk and not the first
    // object's memory.
    ZFDataFile again(kType, ZFString(path.c_str()));
    ASSERT_TRUE(again.Open(ZFDataFile::kRead));
    EXPECT_EQ(Data(again, "small"), "s");
    EXPECT_EQ(Data(again, "keep"), "k");
}

TEST_F(WriterTest, ProtectedFilesStoreScrambledData) {
    {
        ZFDataFile file(kType, ZFString(path.c_str()));
        ASSERT_TRUE(file.Open(kCreateMode | ZFDataFile::kProtected));
        EXPECT_TRUE(file.IsProtected());
        file.AddRecord(ZFString("secret.txt"), ZFBuffer("plain text"));
    }
    // The raw bytes are searched, because GetRecord() gives back the plain data.
    EXPECT_EQ(Bytes().find("plain text"), std::string::npos);
    ZFDataFile file(kType, ZFString(path.c_str()));
    // Opened without kProtected: the reader has to learn from the file itself that the data is
    // scrambled.
    ASSERT_TRUE(file.Open(ZFDataFile::kRead));
    EXPECT_EQ(Data(file, "secret.txt"), "plain text");
}

// The exception tells the cases apart: FileNotOpen before Open(), AccessDenied for adding to a
// file opened for reading or mapped, and ReadOnly from Clear().
TEST_F(WriterTest, WritingNeedsAnOpenWritableFile) {
    ZFDataFile file(kType, ZFString(path.c_str()));
    EXPECT_THROW(file.AddRecord(ZFString("x"), ZFBuffer("x")), ZFDataFile::FileNotOpen);
    ASSERT_TRUE(file.Open(kCreateMode));
    file.AddRecord(ZFString("x"), ZFBuffer("x"));
    file.Close();
    ASSERT_TRUE(file.Open(ZFDataFile::kRead));
    EXPECT_THROW(file.AddRecord(ZFString("y"), ZFBuffer("y")), ZFDataFile::AccessDenied);
    EXPECT_THROW(file.Clear(), ZFDataFile::ReadOnly);
    file.Close();
    ASSERT_TRUE(file.Open(ZFDataFile::kMapped));
    EXPECT_THROW(file.AddRecord(ZFString("y"), ZFBuffer("y")), ZFDataFile::AccessDenied);
}

TEST_F(WriterTest, ClearEmptiesTheFile) {
    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(kCreateMode));
    file.AddRecord(ZFString("x"), ZFBuffer("x"));
    file.Close();
    file.Clear(); // opens, empties and closes again
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(ZFDataFile::kRead));
    EXPECT_EQ(file.GetFileHeader().recordCount, 0u);
    EXPECT_EQ(file.Begin(), file.End());
    // The lookup must be emptied along with the list, or it would still return the offset of the
    // old block.
    EXPECT_EQ(file.FindRecord(ZFString("x")), kNone);
}

TEST_F(WriterTest, BuildIndexFindsEveryRecordAgain) {
    ZFDataFile file(kType, ZFString(path.c_str()));
    ASSERT_TRUE(file.Open(kCreateMode));
    // The names are added out of alphabetical order and serve as their own data, so a lookup that
    // lands on the wrong record after the rebuild gives a different text.
    for (const char* name : {"c", "a", "b"})
        file.AddRecord(ZFString(name), ZFBuffer(name));
    file.BuildIndex();
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(Data(file, name), name);
}

TEST_F(WriterTest, FailedOpenLeavesTheFileAlone) {
    // The parent directory does not exist and Open() does not create it. It returns false instead
    // of throwing, and the object stays closed.
    ZFDataFile file(kType, ZFString((dir / "missing" / "p.wgt").string().c_str()));
    EXPECT_FALSE(file.Open(kCreateMode));
    EXPECT_THROW(file.AddRecord(ZFString("x"), ZFBuffer("x")), ZFDataFile::FileNotOpen);
}

} // namespace

// A record added piece by piece from a source holds the same bytes as one
// added whole; a failing source adds nothing and leaves the file usable.
TEST_F(WriterTest, RecordsFromASourceArriveWhole) {
    // 3 MiB and 17 bytes, so the size is no multiple of a round buffer size and a short last piece
    // is covered.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // 7 and 256 share no factor, so the pattern repeats only after 256 bytes. A piece written at a
    // wrong offset shows unless the shift is a multiple of 256.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // The | operator yields an int, and the list needs one element type, hence the cast. The
    // second pass creates the same path anew.
    for (short mode : {kCreateMode, short(kCreateMode | ZFDataFile::kProtected)}) {
        {
            ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, path.c_str());
            ASSERT_TRUE(file.Open(mode));
            // The source may be called several times with counts it does not choose, so at carries
            // the position from call to call.
            size_t at = 0;
            file.AddRecord("big.bin", big.size(), [&](char* buffer, unsigned long count) {
                memcpy(buffer, big.data() + at, count);
                at += count;
            });
            struct Failed {};
            // The source's own exception passes through AddRecord() to the caller.
            EXPECT_THROW(
                file.AddRecord("broken.bin", 100, [](char*, unsigned long) { throw Failed(); }),
                Failed);
            file.AddRecord("after.txt", 5, "after");
        }
        ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, path.c_str());
        ASSERT_TRUE(file.Open(ZFDataFile::kRead));
        EXPECT_EQ(file.CheckLayout(), "");
        // Compared inside EXPECT_TRUE so that a mismatch does not print both strings of three
        // megabytes.
        EXPECT_TRUE(Data(file, "big.bin") == big);
        EXPECT_EQ(Data(file, "after.txt"), "after");
        EXPECT_EQ(file.FindRecord("broken.bin"), ZFDataFile::kNone);
    }
}

// Records appended as known to be new give the same bytes as records added
// one by one, across many filled buffers and with a large record between;
// a record whose data cannot be read is left out, and other writes in
// between see every record appended before them.
TEST_F(WriterTest, AppendedRecordsMatchAddedOnes) {
    // Lengths run from 0 to 699, so empty records occur too and block ends fall at varying places.
    // Record 2500 alone is large, 400 + 600000 bytes.
    auto dataOf = [](int i) {
        return std::string(static_cast<size_t>(i % 700) + (i == 2500 ? 600000 : 0),
                           static_cast<char>('a' + i % 26));
    };
    const std::string added = (dir / "added.wgt").string();
    {
        ZFDataFile a(kType, added.c_str());
        ZFDataFile b(kType, path.c_str());
        ASSERT_TRUE(a.Open(kCreateMode));
        ASSERT_TRUE(b.Open(kCreateMode));
        for (int i = 0; i < 6000; ++i) {
            // The running number makes each name unique, which AppendRecord() needs because the
            // caller vouches that the name is new.
            const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
            const std::string data = dataOf(i);
            a.AddRecord(name.c_str(), data.size(), data.data());
            size_t at = 0;
            b.AppendRecord(name.c_str(), data.size(), [&](char* buffer, unsigned long count) {
                memcpy(buffer, data.data() + at, count);
                at += count;
            });
        }
    }
    std::ifstream in(added, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(Bytes() == bytes.str());

    {
        ZFDataFile file(kType, path.c_str());
        // The path still holds the 6000 records from above; kCreate drops them, which the count of
        // 3 below depends on.
        ASSERT_TRUE(file.Open(kCreateMode));
        // The source copies from the start of data on each call and keeps no position, so it suits
        // only data short enough to be asked for in one piece.
        auto append = [&](const char* name, const std::string& data) {
            file.AppendRecord(name, data.size(), [&](char* buffer, unsigned long count) {
                memcpy(buffer, data.data(), count);
            });
        };
        append("one", "1");
        struct Failed {};
        EXPECT_THROW(file.AppendRecord("lost", 10, [](char*, unsigned long) { throw Failed(); }),
                     Failed);
        append("two", "22");
        EXPECT_EQ(Data(file, "one"), "1"); // a lookup sees what was gathered
        file.AddRecord("ONE", 5, "11111"); // and a replacement moves it
        append("three", "333");
        EXPECT_EQ(file.GetFileHeader().recordCount, 3u);
    }
    ZFDataFile file(kType, path.c_str());
    ASSERT_TRUE(file.Open(ZFDataFile::kRead));
    EXPECT_EQ(file.CheckLayout(), "");
    EXPECT_EQ(Data(file, "one"), "11111");
    EXPECT_EQ(Data(file, "two"), "22");
    EXPECT_EQ(Data(file, "three"), "333");
    EXPECT_EQ(file.FindRecord("lost"), ZFDataFile::kNone);
    std::vector<std::string> names;
    for (ZFDataFile::Iterator it = file.Begin(); it != file.End(); ++it)
        names.push_back(it->GetName().c_str());
    // ONE needed 37 bytes and its old block had 33, so it moved behind two and took the new
    // spelling; three was appended after that.
    EXPECT_EQ(names, (std::vector<std::string>{"two", "ONE", "three"}));
}
