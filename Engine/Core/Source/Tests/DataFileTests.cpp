/*
 * Builds record files in memory, writes them to a scratch folder and opens them through ZFDataFile
 * to check lookup, iteration, mapped access, protection, damage handling and the layout check. The
 * parameterized tests take the open mode as their parameter, and the creation test opens its own
 * files in fixed modes. Lookup by name goes through the index block, while iteration follows the
 * next link from record to record, so one can fail while the other still works. Damage is done by
 * patching the fixture's bytes before they are written, so the tests depend on the exact offsets
 * of the file format.
 */
#include "FileTestSupport.h"
#include "RecordFileFixture.h"
#include "ZFDataFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

const unsigned long kWdgt = ZFDataFile::kFlatPackageTypeCode;

// Records listed in the order the index must be sorted in (case-insensitively).
const std::vector<RecordSpec> kRecords = {
    {"Contents/Clock.zep", "<widget/>"},
    {"contents/info.txt", "hello"},
    {"Contents/Scripts/main.js", "print(1);"},
    {"Contents/z-empty", ""},
};

// Copies by length rather than up to a NUL, so empty and binary data compare exactly.
std::string Data(const ZFBuffer& b) {
    return std::string(b.GetBytes(), b.GetLength());
}

// Collects names in link order, starting at the first record; the index plays no part. A record
// whose name cannot be resolved still adds an entry, an empty string, so the size of the result is
// the number of records reached.
std::vector<std::string> Names(ZFDataFile& file) {
    std::vector<std::string> names;
    for (auto it = file.Begin(); it != file.End(); ++it)
        names.push_back(Text((*it).GetName()));
    return names;
}

// The parameter is the mode passed to Open. Each test gets a fixture object of its own and with it
// a separate scratch folder.
class DataFileTest : public ::testing::TestWithParam<short> {
protected:
    // Returns the full path of the written file. Calls that leave the name out share p.widget, so
    // each loop over damage cases reuses one path.
    std::string Write(const RecordFixture& f, const std::string& name = "p.widget") {
        WriteBytes(dir.Path(name), f.bytes);
        return dir.Path(name);
    }
    ScratchFolder dir;
};

} // namespace

TEST_P(DataFileTest, LooksUpAndIteratesRecords) {
    ZFDataFile file(kWdgt, Write(BuildRecordFile(kRecords)).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    EXPECT_FALSE(file.IsProtected());

    // The names asked for differ in case from the stored ones, because lookup ignores case.
    ZFBuffer data;
    EXPECT_TRUE(file.GetRecord("Contents/Info.txt", data));
    EXPECT_EQ(Data(data), "hello");
    EXPECT_TRUE(file.GetRecord("CONTENTS/SCRIPTS/MAIN.JS", data));
    EXPECT_EQ(Data(data), "print(1);");
    // An empty record is found and gives length 0; only the return value tells it from a missing
    // one.
    EXPECT_TRUE(file.GetRecord("Contents/z-empty", data));
    EXPECT_EQ(data.GetLength(), 0u);
    EXPECT_FALSE(file.GetRecord("Contents/missing", data));
    EXPECT_EQ(file.FindRecord("nothing"), ZFDataFile::kNone);

    EXPECT_EQ(Names(file),
              (std::vector<std::string>{"Contents/Clock.zep", "contents/info.txt",
                                        "Contents/Scripts/main.js", "Contents/z-empty"}));
    // The second record in link order is contents/info.txt, so reading through the iterator must
    // give the same bytes as the lookup by name.
    auto it = file.Begin();
    ++it;
    ZFBuffer viaRecord;
    EXPECT_TRUE((*it).GetData(viaRecord));
    EXPECT_EQ(Data(viaRecord), "hello");

    // Pointers into the file exist only in kMapped mode. In plain mode both the lookup by name and
    // the call on a record throw AccessDenied instead of returning null, which is kept for a name
    // that is not found.
    unsigned long length = 0;
    if (GetParam() == ZFDataFile::kMapped) {
        const void* p = file.GetMappedRecordPtr("contents/clock.ZEP", length);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(p), length), "<widget/>");
        EXPECT_EQ(file.GetMappedRecordPtr("missing", length), nullptr);
        p = (*it).GetMappedRecordPtr(length);
        EXPECT_EQ(std::string(static_cast<const char*>(p), length), "hello");
    } else {
        EXPECT_THROW(file.GetMappedRecordPtr("contents/info.txt", length),
                     ZFDataFile::AccessDenied);
        EXPECT_THROW((*it).GetMappedRecordPtr(length), ZFDataFile::AccessDenied);
    }

    // The end iterator may be compared, but reading or advancing it throws.
    ZFDataFile::Iterator end = file.End();
    EXPECT_TRUE(end == file.End());
    EXPECT_THROW(*end, ZFDataFile::Iterator::InvalidState);
    EXPECT_THROW(++end, ZFDataFile::Iterator::InvalidState);

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.GetRecord("contents/info.txt", data));
    ASSERT_TRUE(file.Open(GetParam())); // can be opened again
    EXPECT_TRUE(file.GetRecord("contents/info.txt", data));
}

TEST_P(DataFileTest, UnorderedIndexStillFindsEveryName) {
    FixtureOptions options;
    // The four entries are shuffled out of the sorted order of kRecords, so bisection alone can
    // miss names that are present. Lookup has to cope with an index that breaks the ordering rule.
    options.indexOrder = {3, 1, 0, 2};
    ZFDataFile file(kWdgt, Write(BuildRecordFile(kRecords, options)).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    ZFBuffer data;
    for (const auto& r : kRecords) {
        EXPECT_TRUE(file.GetRecord(r.name.c_str(), data)) << r.name;
        EXPECT_EQ(Data(data), r.data);
    }
}

TEST_P(DataFileTest, FileWithoutIndexOpensButFindsNothing) {
    FixtureOptions options;
    // Lookup needs the index and reports kNone without it, but the next links are intact, so
    // iteration still reaches all four records.
    options.withIndex = false;
    ZFDataFile file(kWdgt, Write(BuildRecordFile(kRecords, options)).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    EXPECT_EQ(file.FindRecord("contents/info.txt"), ZFDataFile::kNone);
    EXPECT_EQ(Names(file).size(), kRecords.size());
}

TEST_P(DataFileTest, ProtectedRecordsAreUnscrambledOnCopy) {
    FixtureOptions options;
    options.protect = true;
    RecordFixture f = BuildRecordFile(kRecords, options);
    ZFDataFile file(kWdgt, Write(f).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    EXPECT_TRUE(file.IsProtected());
    ZFBuffer data;
    EXPECT_TRUE(file.GetRecord("contents/info.txt", data));
    EXPECT_EQ(Data(data), "hello");
    EXPECT_TRUE((*file.Begin()).GetData(data));
    EXPECT_EQ(Data(data), "<widget/>");
    // A mapped pointer leads straight to the stored bytes, so for a protected file the caller sees
    // them scrambled. Only the calls that copy into a buffer unscramble.
    if (GetParam() == ZFDataFile::kMapped) {
        unsigned long length = 0;
        const void* p = file.GetMappedRecordPtr("contents/info.txt", length);
        EXPECT_NE(std::string(static_cast<const char*>(p), length), "hello"); // as stored
    }
    // The protected state belongs to the open file and is dropped by Close.
    file.Close();
    EXPECT_FALSE(file.IsProtected());
}

TEST_P(DataFileTest, NamesInTheNameTable) {
    // The name table holds the five bytes a, b, NUL, c, NUL. Offset 1 points into the middle of
    // the first name and gives its tail, and offset 5 is just past the end. The two largest values
    // are the ones that the name table and index blocks carry in their own name field, so they
    // never name a record.
    RecordFixture f = BuildRecordFile({{"ab", "1"}, {"c", "2"}});
    ZFDataFile file(kWdgt, Write(f).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    EXPECT_STREQ(file.GetName(0), "ab");
    EXPECT_STREQ(file.GetName(1), "b");
    EXPECT_STREQ(file.GetName(3), "c");
    EXPECT_EQ(file.GetName(5), nullptr);
    EXPECT_EQ(file.GetName(0xFFFFFFFF), nullptr);
    EXPECT_EQ(file.GetName(0xFFFFFFFE), nullptr);
}

// Every way a package can be damaged before or while opening gives a clean
// false, and the object stays closed.
TEST_P(DataFileTest, DamagedFilesDoNotOpen) {
    const RecordFixture good = BuildRecordFile(kRecords);
    // Patches at 48 and 56 hit the header's 64-bit offsets of the name table and the index; offset
    // 8 within a block is its data length. In the wrapping case the offset is 2^64 - 9, so adding
    // a 32-byte block header gives 23, which would pass a check that adds before comparing. The
    // oversized index length 0xFFFFFFF0 is a multiple of the 16-byte entry size, so only a bounds
    // check can refuse it.
    const struct {
        const char* what;
        std::function<void(RecordFixture&)> damage;
    } cases[] = {
        {"empty", [](RecordFixture& f) { f.bytes.clear(); }},
        {"short header", [](RecordFixture& f) { f.bytes.resize(40); }},
        {"wrong type", [](RecordFixture& f) { f.bytes[0] = 'W'; }},
        {"second word not zero", [](RecordFixture& f) { f.Set32(4, 1); }},
        {"index past the end", [](RecordFixture& f) { f.Set64(56, f.bytes.size() + 100); }},
        {"index header cut", [](RecordFixture& f) { f.Set64(56, f.bytes.size() - 8); }},
        {"index offset wraps", [](RecordFixture& f) { f.Set64(56, ~0ull - 8); }},
        {"oversized index", [](RecordFixture& f) { f.Set32(f.indexOffset + 8, 0xFFFFFFF0); }},
        {"name table past the end", [](RecordFixture& f) { f.Set64(48, 1ull << 40); }},
        {"oversized name table",
         [](RecordFixture& f) { f.Set32(f.nameTableOffset + 8, 0x7FFFFFFF); }},
    };
    for (const auto& c : cases) {
        // Work on a copy, so that damage does not add up from case to case.
        RecordFixture f = good;
        c.damage(f);
        ZFDataFile file(kWdgt, Write(f).c_str());
        EXPECT_FALSE(file.Open(GetParam())) << c.what;
        EXPECT_FALSE(file.IsOpen()) << c.what;
        // A file that failed to open can still be iterated and searched; it behaves as an empty
        // one.
        EXPECT_TRUE(file.Begin() == file.End()) << c.what;
        ZFBuffer data;
        EXPECT_FALSE(file.GetRecord("contents/info.txt", data)) << c.what;
    }
}

// Damage inside an opened file: lookups answer false or null, iteration ends.
TEST_P(DataFileTest, DamagedRecordsGiveEmptyResults) {
    // Each patch breaks a different path. The second record keeps its name but loses its data, the
    // third index entry (32 bytes of block header, two 16-byte entries, then 8 bytes to the record
    // offset) leads nowhere, and the third record's own name offset is out of range. The file
    // header and both tables stay valid, so Open succeeds.
    RecordFixture f = BuildRecordFile(kRecords);
    const uint64_t second = f.recordOffsets[1];
    const uint64_t third = f.recordOffsets[2];
    f.Set32(second + 8, 0xFFFFFF00);                              // data run past the end
    f.Set64(f.indexOffset + 32 + 16 * 2 + 8, f.bytes.size() + 5); // index entry past the end
    f.Set32(third + 4, 0x00FFFFFF);                               // name outside the table
    ZFDataFile file(kWdgt, Write(f).c_str());
    ASSERT_TRUE(file.Open(GetParam()));

    // The old content must be gone after a failed lookup, so a caller that ignores the result does
    // not read stale data.
    ZFBuffer data("stale");
    EXPECT_FALSE(file.GetRecord("contents/info.txt", data));
    EXPECT_EQ(data.GetLength(), 0u);
    EXPECT_FALSE(file.GetRecord("contents/scripts/main.js", data));
    EXPECT_TRUE(file.GetRecord("contents/clock.zep", data));

    std::vector<std::string> names = Names(file);
    // The broken data length and the broken name do not cut the walk short, because the next links
    // are untouched.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[2], ""); // its name offset points nowhere

    auto it = file.Begin();
    ++it;
    EXPECT_FALSE((*it).GetData(data));
    if (GetParam() == ZFDataFile::kMapped) {
        // Starts at a nonzero value to show that a failed call resets the length to 0.
        unsigned long length = 99;
        EXPECT_EQ(file.GetMappedRecordPtr("contents/info.txt", length), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ((*it).GetMappedRecordPtr(length), nullptr);
    }
}

TEST_P(DataFileTest, IterationEndsOnBrokenOrCyclicLinks) {
    // The last number is how many records the walk yields. With the second record's link broken,
    // the first two are still delivered; a link from the third record to itself stops the walk
    // after three.
    const struct {
        const char* what;
        std::function<void(RecordFixture&)> damage;
        size_t records;
    } cases[] = {
        {"first record past the end", [](RecordFixture& f) { f.Set64(16, 1ull << 50); }, 0},
        {"next link past the end",
         [](RecordFixture& f) { f.Set64(f.recordOffsets[1] + 16, f.bytes.size() - 4); }, 2},
        // A walk ends at the first block it reaches again: each record once.
        {"next link to itself",
         [](RecordFixture& f) { f.Set64(f.recordOffsets[2] + 16, f.recordOffsets[2]); }, 3},
        {"cycle back to the start",
         [](RecordFixture& f) { f.Set64(f.recordOffsets[3] + 16, f.recordOffsets[0]); }, 4},
        {"cycle back to the middle",
         [](RecordFixture& f) { f.Set64(f.recordOffsets[3] + 16, f.recordOffsets[1]); }, 4},
        {"name table missing its last NUL",
         [](RecordFixture& f) { f.bytes[f.bytes.size() - 1] = 'x'; }, 4},
    };
    for (const auto& c : cases) {
        RecordFixture f = BuildRecordFile(kRecords);
        c.damage(f);
        ZFDataFile file(kWdgt, Write(f).c_str());
        ASSERT_TRUE(file.Open(GetParam())) << c.what;
        size_t steps = 0;
        // The cap keeps a walk that never ends from hanging the test; it then fails on the count
        // instead.
        for (auto it = file.Begin(); it != file.End() && steps < 10000; ++it)
            ++steps;
        // A count of 0 means that no exact number is required. The walk must then stay within the
        // number of 32-byte block headers that could fit in the file.
        if (c.records)
            EXPECT_EQ(steps, c.records) << c.what;
        else
            EXPECT_LE(steps, f.bytes.size() / 32) << c.what;
    }
}

// An index whose entries all point into one long run of name bytes: a lookup
// that scans every entry still answers at once instead of reading the run for
// each entry.
TEST_P(DataFileTest, LongNamesDoNotSlowTheIndexScan) {
    // Entry i names the run from byte i * 8, so each name but the last is over 512 KiB long and
    // the names get shorter from entry to entry, which is not sorted order. Reading each of them
    // to its end would take about 50 GB. The last entry points at run + 1, just behind the run's
    // NUL, and leads to the real contents/info.txt record.
    RecordFixture f = BuildRecordFile(kRecords);
    const size_t run = 1024 * 1024, entries = 65536;
    std::string names = std::string(run, 'a') + '\0' + "contents/info.txt" + '\0';
    std::string index;
    for (size_t i = 0; i < entries; ++i) {
        const bool last = i + 1 == entries;
        std::string entry(16, '\0');
        RecordFixture::Put32(entry, 0, static_cast<uint32_t>(last ? run + 1 : i * 8));
        RecordFixture::Put64(entry, 8, f.recordOffsets[last ? 1 : 0]);
        index += entry;
    }
    // Appends the new name table, then the new index, and redirects the header field at 48 or 56
    // to each. The offset is taken before the block is appended, so it is the position of the
    // block's header. The old tables stay in the file, but nothing refers to them any more.
    for (const auto& [data, field] : {std::pair{names, 48}, std::pair{index, 56}}) {
        std::string header(32, '\0');
        RecordFixture::Put32(header, 0, static_cast<uint32_t>(32 + data.size()));
        RecordFixture::Put32(header, 4, field == 48 ? 0xFFFFFFFE : 0xFFFFFFFF);
        RecordFixture::Put32(header, 8, static_cast<uint32_t>(data.size()));
        RecordFixture::Put64(header, 16, ~0ull);
        RecordFixture::Put64(header, 24, ~0ull);
        f.Set64(field, f.bytes.size());
        f.bytes += header + data;
    }
    ZFDataFile file(kWdgt, Write(f).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    ZFBuffer data;
    EXPECT_FALSE(file.GetRecord("zz/missing", data));
    EXPECT_TRUE(file.GetRecord("Contents/Info.txt", data));
    EXPECT_EQ(Data(data), "hello");
}

// Many records naming one run of bytes longer than any path: they come out
// without a name, and walking them does not read the run once per record.
TEST_P(DataFileTest, RunsLongerThanAPathAreNoNames) {
    RecordFixture f = BuildRecordFile(kRecords);
    // The new table starts with a copy of the old one, so the name offsets in the original records
    // and index stay valid. Behind it come a run of 1 MiB, which is too long for a name, and one
    // of PATH_MAX - 1 characters, the longest that must still be accepted.
    std::string names = f.bytes.substr(f.nameTableOffset + 32); // the last block
    const uint32_t longName = static_cast<uint32_t>(names.size());
    const uint32_t longestPath = static_cast<uint32_t>(longName + 1024 * 1024 + 1);
    names += std::string(1024 * 1024, 'a') + '\0' + std::string(PATH_MAX - 1, 'b') + '\0';
    const size_t extra = 40000;
    const uint64_t first = f.bytes.size();
    // These records are bare 32-byte headers without data. The link is computed before the header
    // is appended, so size + 32 is where the next one will start. The last one takes the longest
    // allowed name and links to the first original record, which puts the new chain in front of
    // the old list.
    for (size_t i = 0; i < extra; ++i) {
        std::string header(32, '\0');
        RecordFixture::Put32(header, 4, i + 1 == extra ? longestPath : longName);
        RecordFixture::Put64(header, 16, i + 1 == extra ? f.recordOffsets[0] : f.bytes.size() + 32);
        f.bytes += header;
    }
    f.Set64(16, first);
    std::string header(32, '\0');
    RecordFixture::Put32(header, 4, 0xFFFFFFFE);
    RecordFixture::Put32(header, 8, static_cast<uint32_t>(names.size()));
    f.Set64(48, f.bytes.size());
    f.bytes += header + names;

    ZFDataFile file(kWdgt, Write(f).c_str());
    ASSERT_TRUE(file.Open(GetParam()));
    EXPECT_EQ(file.GetName(longName), nullptr);
    EXPECT_EQ(strlen(file.GetName(longestPath)), size_t(PATH_MAX - 1));
    std::vector<std::string> all = Names(file);
    ASSERT_EQ(all.size(), extra + kRecords.size());
    // The chain comes first, so index extra - 1 is its last record, extra is Contents/Clock.zep
    // and extra + 1 is contents/info.txt.
    EXPECT_EQ(all[0], "");
    EXPECT_EQ(all[extra - 1].size(), size_t(PATH_MAX - 1));
    EXPECT_EQ(all[extra + 1], "contents/info.txt");
    ZFBuffer data;
    EXPECT_TRUE(file.GetRecord("contents/info.txt", data));
}

// Runs every DataFileTest case in both modes, including the layout test defined further down,
// since registration does not depend on the order in the source.
INSTANTIATE_TEST_SUITE_P(MappedAndPlain, DataFileTest,
                         ::testing::Values(short(ZFDataFile::kMapped), short(ZFDataFile::kRead)));

TEST(ZFDataFile, MissingFilesAndCreation) {
    ScratchFolder dir;
    ZFDataFile missing(kWdgt, dir.Z("missing.widget"));
    EXPECT_FALSE(missing.Open(ZFDataFile::kMapped));
    EXPECT_FALSE(missing.Open(ZFDataFile::kRead));

    ZFDataFile created(kWdgt, dir.Z("new.widget"));
    ASSERT_TRUE(created.Open(ZFDataFile::kCreate | ZFDataFile::kWrite | ZFDataFile::kRead |
                             ZFDataFile::kProtected));
    EXPECT_TRUE(created.IsProtected());
    EXPECT_TRUE(created.Begin() == created.End());
    created.Close();
    // Closing a file opened for writing writes its (empty) index and name
    // table: two 32-byte blocks after the header.
    std::string bytes = ReadBytes(dir.Path("new.widget"));
    // 136 bytes are a 72-byte file header and the two blocks. The four 64-bit fields from byte 16
    // on are all ones, meaning no offset; the first of them is the link to the first record.
    ASSERT_EQ(bytes.size(), 136u);
    EXPECT_EQ(bytes.substr(0, 4), "wdgt");
    EXPECT_EQ(bytes.substr(16, 32), std::string(32, '\xFF'));
    EXPECT_EQ(bytes[64], 1);

    // The mode given here does not mention protection, so the state must come from the file
    // itself.
    ZFDataFile reopened(kWdgt, dir.Z("new.widget"));
    EXPECT_TRUE(reopened.Open(ZFDataFile::kMapped));
    EXPECT_TRUE(reopened.IsProtected());
    // A valid file is refused when its type code differs from the one the object was made with.
    ZFDataFile otherType(0x41424344, dir.Z("new.widget"));
    EXPECT_FALSE(otherType.Open(ZFDataFile::kMapped));
}

// The layout check a reader runs before trusting a package's record list:
// blocks inside the file, none sharing bytes with another, a list that does
// not come back to itself, and both tables present.
TEST_P(DataFileTest, LayoutCheckFindsSharedAndMissingBlocks) {
    // The options are filled by position: first the index flag, then the name table flag.
    // Inserting a field into FixtureOptions would silently change what these cases build.
    const struct {
        const char* what;
        FixtureOptions options;
        std::function<void(RecordFixture&)> damage;
        bool sound;
    } cases[] = {
        {"sound", {}, [](RecordFixture&) {}, true},
        {"no name table", {true, false, false, {}}, [](RecordFixture&) {}, false},
        {"no index", {false, true, false, {}}, [](RecordFixture&) {}, false},
        {"name table and index offsets all ones",
         {},
         [](RecordFixture& f) {
             for (int i = 48; i < 64; ++i)
                 f.bytes[i] = '\xFF';
         },
         false},
        {"data running into the next record",
         {},
         [](RecordFixture& f) { f.Set32(f.recordOffsets[1] + 8, 40); },
         false},
        {"index lying over a record",
         {},
         [](RecordFixture& f) { f.Set64(56, f.recordOffsets[1]); },
         false},
        {"next link back to an earlier record",
         {},
         [](RecordFixture& f) { f.Set64(f.recordOffsets[2] + 16, f.recordOffsets[1]); },
         false},
        {"next link to itself",
         {},
         [](RecordFixture& f) { f.Set64(f.recordOffsets[2] + 16, f.recordOffsets[2]); },
         false},
        {"record inside the index",
         {},
         [](RecordFixture& f) { f.Set64(f.recordOffsets[3] + 16, f.indexOffset + 8); },
         false},
    };
    for (const auto& c : cases) {
        RecordFixture f = BuildRecordFile(kRecords, c.options);
        c.damage(f);
        ZFDataFile file(kWdgt, Write(f).c_str());
        // Every case must open, even the unsound ones: Open accepts overlaps, cycles and absent
        // tables, and only CheckLayout reports them.
        ASSERT_TRUE(file.Open(GetParam())) << c.what;
        // CheckLayout returns a description of the problem, or an empty string for a sound file.
        EXPECT_EQ(file.CheckLayout().empty(), c.sound) << c.what << ": " << file.CheckLayout();
    }
}
