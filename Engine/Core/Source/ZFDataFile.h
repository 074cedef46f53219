// ZFDataFile: the keyed record file of flattened widget packages.
//
// One file holds named records, a name table, an index of names and a 72-byte
// header with a four-character type code. Packages come from anywhere, so the
// reader trusts nothing it reads: every offset and length is checked against
// the file before use, and a damaged file gives false, null or empty results.
#pragma once

#include "ZFBinaryData.h"
#include "ZFBuffer.h"
#include "ZFFile.h"
#include "ZFString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace ZFDataFileFormat {
class VisitedOffsets;
}

class ZFDataFile {
public:
    class FileError {
    public:
        explicit FileError(short code = 0) : fCode(code) {}
        short GetCode() const { return fCode; }

    private:
        short fCode;
    };
    class FileNotOpen {};
    class ReadOnly {};
    class EndOfFile {};
    class AccessDenied {};

    static constexpr unsigned long long kNone = ~0ull;
    static constexpr unsigned long kIndexName = 0xFFFFFFFFul;
    static constexpr unsigned long kNameTableName = 0xFFFFFFFEul;
    static constexpr unsigned long kHeaderSize = 72;
    static constexpr unsigned long kRecordHeaderSize = 32;

    // Open modes.
    enum : short { kRead = 1, kWrite = 2, kMapped = 4, kCreate = 8, kProtected = 16 };
    // The kinds of block WriteData writes.
    enum BlockType { kRecordBlock = 0, kIndexBlock = 1, kNameTableBlock = 2 };

    struct FileHeader {
        uint32_t typeCode = 0; // host order in memory, big-endian on disk
        uint32_t zero = 0;
        uint32_t recordCount = 0;
        uint32_t freeCount = 0;
        uint64_t firstRecord = kNone;
        uint64_t lastRecord = kNone;
        uint64_t firstFree = kNone;
        uint64_t lastFree = kNone;
        uint64_t nameTable = kNone;
        uint64_t index = kNone;
        uint32_t flags = 0;
        uint32_t reserved = 0;
    };

    struct RecordHeader {
        uint32_t blockSize = 0;
        uint32_t nameOffset = static_cast<uint32_t>(kIndexName);
        uint32_t dataLength = 0;
        uint32_t inUse = 0;
        uint64_t next = kNone;
        uint64_t previous = kNone;
    };

    class Record {
    public:
        Record() = default;
        Record(ZFDataFile* file, unsigned long long offset);

        const ZFString& GetName() const { return fName; }
        const RecordHeader& GetHeader() const { return fHeader; }
        unsigned long long GetOffset() const { return fOffset; }
        unsigned long GetDataLength() const { return fHeader.dataLength; }

        // Copies the data, unscrambled for a protected file. A record whose data
        // run past the end of the file gives an empty buffer and false.
        bool GetData(ZFBuffer& data) const;
        // Pointer into the map at the data; null (length 0) when the data do not
        // lie inside the file. AccessDenied when the file is not mapped.
        const void* GetMappedRecordPtr(unsigned long& length) const;

    private:
        ZFDataFile* fFile = nullptr;
        ZFString fName;
        RecordHeader fHeader;
        unsigned long long fOffset = 0;
    };

    class Iterator {
    public:
        class InvalidState {};

        Iterator();
        Iterator(ZFDataFile* file, unsigned long long offset);
        Iterator(const Iterator& other);
        Iterator& operator=(const Iterator& other);
        ~Iterator();

        bool operator==(const Iterator& other) const {
            return fFile == other.fFile && fOffset == other.fOffset;
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }
        // Block order, unsigned: the end iterator is greater than every other.
        bool operator>(const Iterator& other) const { return fOffset > other.fOffset; }
        const Record& operator*() const;
        const Record* operator->() const { return &**this; }
        Iterator& operator++();
        // InvalidState at the end. The copy handed back starts a walk of its
        // own: it does not carry the offsets this one has visited.
        Iterator operator++(int);

    private:
        void Load();

        // Whether the walk has reached `offset` before. A walk whose blocks
        // have come in rising order (as a writer that only adds lays them
        // out) cannot have, and keeps only its start, its last block and its
        // length; the first step back records the blocks walked so far, by
        // walking them again, and from then on every block is remembered.
        bool Revisits(unsigned long long offset);

        ZFDataFile* fFile = nullptr;
        unsigned long long fOffset = kNone;
        Record fRecord;
        unsigned long long fStart = kNone, fLast = kNone, fSteps = 0;
        // Every block this walk has reached, once it has stepped back: a next
        // link back to one of them is a cycle, and the walk ends there
        // instead of going round.
        std::unique_ptr<ZFDataFileFormat::VisitedOffsets> fVisited;
    };

    // What is wrong with the layout of an open file's blocks, as a reason a
    // reader can give; empty when nothing is.
    std::string CheckLayout();

    ZFDataFile(unsigned long typeCode, const ZFString& path);
    virtual ~ZFDataFile();
    ZFDataFile(const ZFDataFile&) = delete;
    ZFDataFile& operator=(const ZFDataFile&) = delete;

    // False for a missing, unreadable, short or damaged file, a wrong type code
    // or a non-zero second header word; the object is then closed.
    bool Open(short mode);
    void Close();

    bool IsOpen() const { return fOpen; }
    bool IsMapped() const { return fMapped; }
    bool IsProtected() const { return fOpen && (fHeader.flags & 1) != 0; }
    const FileHeader& GetFileHeader() const { return fHeader; }
    const ZFString& GetPath() const { return fPath; }

    // The NUL-terminated name at a byte offset of the name table; null for the
    // two special offsets, an offset outside the table, or a name without its NUL
    // within PATH_MAX bytes (no path is that long).
    const char* GetName(unsigned long nameOffset) const;
    // The record's offset (position moved there); kNone when not found.
    unsigned long long FindRecord(const ZFString& name);
    bool GetRecord(const ZFString& name, ZFBuffer& data);
    const void* GetMappedRecordPtr(const ZFString& name, unsigned long& length);

    Iterator Begin();
    Iterator End();

    // Lower-level reading members, also used by the writing side.
    void SetPosition(unsigned long long position);
    unsigned long long GetPosition() const;
    short ReadBytes(unsigned long count, void* buffer);
    short ReadFileHeader(FileHeader& header, bool restore);
    short ReadRecordHeader(RecordHeader& header, bool restore);
    short ReadIndex();
    short ReadNameTable();
    // Reads the record at the current position. False when its header or data
    // do not lie inside the file (data is then empty).
    bool ReadCurrent(ZFBuffer& data);
    bool LookupInIndex(const ZFString& name, unsigned long long& offset, unsigned long& entry);

    // The file's length in bytes (0 when closed).
    unsigned long long GetFileLength() const;
    // Whether `length` bytes at `offset` lie inside the file.
    bool Contains(unsigned long long offset, unsigned long long length) const;

    // ---- writing (the converter's side)

    // Adds the record, or replaces the record of that name (compared without
    // regard to case); the bytes are scrambled first in a protected file.
    void AddRecord(const ZFString& name, unsigned long length, const char* bytes);
    void AddRecord(const ZFString& name, const ZFBuffer& data);
    // Adds a record of `length` bytes that `read` delivers piece by piece
    // (it fills the whole buffer it is given, or throws), so that a large
    // record never has to be held in memory whole. A protected file still
    // takes the record whole, since its bytes are scrambled as one run.
    using DataSource = std::function<void(char* buffer, unsigned long count)>;
    void AddRecord(const ZFString& name, unsigned long long length, const DataSource& read);
    // Adds a new record at the end of the file, for a caller that knows no
    // record has that name in any letter case (a writer of a fresh file whose
    // names it has checked itself): no lookup is made, and small records are
    // gathered in memory and written many at a time, with the file header
    // and the link from the record before, when the gathered bytes fill a
    // buffer or any other operation comes. A record whose data `read` fails
    // to deliver is taken out again and the exception goes on.
    void AppendRecord(const ZFString& name, unsigned long long length, const DataSource& read);
    // False when there is no record of that name.
    bool DeleteRecord(const ZFString& name);
    // Closes the file when open, then deletes it from disk.
    bool Delete();
    // Empties the file: no records, no free blocks, 72 bytes long.
    void Clear();
    // Rebuilds the in-memory index from the record list.
    void BuildIndex();
    void UpdateIndex(unsigned long entry, unsigned long long block);
    // Moves past the block at the current position; the read error, else 0.
    short Skip();
    // To the first record, or to the end of the header when there is none.
    void Beginning();
    short GoToEOF();
    short SetEOF(unsigned long long length);
    short WriteRecordHeader(RecordHeader& header);
    short WriteBytes(unsigned long count, const void* bytes);
    // Blocks are never compacted and names never cleared: both do nothing.
    void Compact();
    void ClearName(unsigned long nameOffset);

    static constexpr unsigned long kFlatPackageTypeCode = 0x77646774; // "wdgt"

protected:
    // Reads the record header at `offset` and checks that header and data lie
    // inside the file.
    bool ReadCheckedRecordHeader(unsigned long long offset, RecordHeader& header);
    short ReadWindowed(unsigned long count, char* buffer);
    void Unscramble(ZFBuffer& data) const;

    // Writing side.
    void WriteData(const ZFString& name, unsigned long length, const char* bytes, int type);
    // Writes `length` bytes at the current position.
    using DataWriter = std::function<short(unsigned long length)>;
    // A record whose bytes are read a chunk at a time, never whole.
    void WriteStreamedRecord(const ZFString& name, unsigned long length, const DataSource& read,
                             bool knownNew);
    // `knownNew`: a record the caller knows to be new; no lookup is made.
    void WriteBlock(const ZFString& name, unsigned long length, const DataWriter& write, int type,
                    bool knownNew = false);
    // Writes the gathered records, their links and the file header; after
    // it, nothing is gathered.
    void FlushTail();
    void WriteIndex();
    void WriteNameTable();
    short WriteFileHeader();
    void LinkBlock(uint64_t& first, uint64_t& last, unsigned long long block, RecordHeader& header);
    void UnlinkBlock(uint64_t& first, uint64_t& last, RecordHeader& header);
    void FreeBlock(unsigned long long block, RecordHeader& header, bool isRecord);
    void DeleteCurrent();
    void AddToIndex(unsigned long entry, unsigned long nameOffset, unsigned long long block);
    void RemoveFromIndex(unsigned long entry);
    void SetNext(unsigned long long block, unsigned long long next);
    void SetPrev(unsigned long long block, unsigned long long previous);
    // Whether a record of that name may exist: false is certain, true asks
    // for a lookup. Keeps adding many records from costing a full pass over
    // the index each. `key` receives the name's case-folded form when it has one.
    bool MayHaveName(const ZFString& name, std::u16string& key, bool& keyed);

    unsigned long fTypeCode;
    ZFString fPath;
    FileHeader fHeader;
    bool fOpen = false;
    short fMode = 1;
    ZFBuffer fIndex;
    bool fLoaded = false;
    ZFBinaryData fNameTable;
    std::unique_ptr<ZFFile> fFile;
    std::unique_ptr<ZFMappedFile> fMap;
    bool fMapped = false;
    unsigned long long fMapPosition = 0;
    // Case-folded names of every record added while open (a superset of the
    // index: deleted names stay), built on the first write.
    std::unordered_set<std::u16string> fNameKeys;
    bool fNameKeysBuilt = false;
    // A file opened for reading only through ZFFile is read through a window
    // of its bytes with a position of our own: walking many small record
    // headers then costs a system call per window, not several per record.
    bool fWindowed = false;
    unsigned long long fLength = 0;
    unsigned long long fPosition = 0;
    std::vector<char> fWindow;
    unsigned long long fWindowStart = 0;
    unsigned long fWindowLength = 0;
    // Records gathered by AppendRecord: the bytes that follow the file's
    // end at fTailStart, and whether the file header in memory is newer
    // than on disk.
    std::vector<char> fTail;
    bool fTailActive = false;
    unsigned long long fTailStart = 0;
    bool fHeaderDirty = false;
};
