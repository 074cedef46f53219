// Reading side of the keyed record file.
#include "ZFDataFile.h"

#include "ZFDataFileFormat.h"
#include "ZepScramble.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <utility>

using namespace ZFDataFileFormat;

namespace {

// Turns a name-table pointer into a string that can be compared or stored. A null from GetName and
// bytes that ZFString rejects both become an empty string, so one damaged name does not stop a
// lookup or a walk over the records.
ZFString NameOrEmpty(const char* name) {
    if (!name)
        return ZFString();
    try {
        return ZFString(name);
    } catch (const ZFString::InvalidEncoding&) {
        return ZFString();
    }
}

} // namespace

// ---------------------------------------------------------------- the file

ZFDataFile::ZFDataFile(unsigned long typeCode, const ZFString& path)
    : fTypeCode(typeCode), fPath(path) {}

ZFDataFile::~ZFDataFile() {
    Close();
}

// Closes whatever was open, then takes one of three routes: a memory map, a read-only file read
// through the window, or a ZFFile that can be written. The first Close can throw when pending
// writes of the earlier file fail. Each failure in here ends with the object closed and fMode back
// at 1.
bool ZFDataFile::Open(short mode) {
    Close();
    fMode = mode;
    bool created = false;
    // The test is for equality, not for a bit: kMapped combined with kRead (4 + 1 = 5) takes the
    // ZFFile branch below.
    if (mode == kMapped) {
        fMap = std::make_unique<ZFMappedFile>();
        if (!fMap->Open(fPath)) {
            fMap.reset();
            fMode = 1;
            return false;
        }
        fMapped = true;
        fMapPosition = 0;
    } else {
        unsigned long fileMode = static_cast<unsigned long>(mode & (kRead | kWrite));
        if (mode & kCreate)
            fileMode |= ZFFile::kCreate;
        fFile = std::make_unique<ZFFile>(fPath);
        if (fFile->Open(fileMode) != kZFNoErr) {
            fFile.reset();
            fMode = 1;
            return false;
        }
        // Without kWrite the length is measured once and kept in fLength, and the window starts
        // empty. Later bounds checks use this stored length, so they need no file call each.
        if (!(mode & kWrite)) {
            try {
                fLength = fFile->GetLength();
            } catch (...) {
                fFile.reset();
                fMode = 1;
                return false;
            }
            fWindowed = true;
            fPosition = 0;
            fWindowLength = 0;
        }
        // A created file starts as a bare header: the type code big-endian at byte 0, six 64-bit
        // links at bytes 16 to 63 set to kNone, the flags at byte 64. The bytes between stay zero
        // from the array's initialiser, which gives record and free counts of 0.
        if (mode & kCreate) {
            fHeader = FileHeader();
            fHeader.typeCode = static_cast<uint32_t>(fTypeCode);
            fHeader.flags = (mode & kProtected) ? 1 : 0;
            unsigned char bytes[kHeaderSize] = {};
            PutBe32(bytes, fHeader.typeCode);
            for (int i = 0; i < 6; ++i)
                PutLe64(bytes + 16 + 8 * i, kNone);
            PutLe32(bytes + 64, fHeader.flags);
            if (fFile->SetEOF(0) != kZFNoErr || fFile->SetPosition(0) != kZFNoErr ||
                fFile->Write(bytes, kHeaderSize) != kZFNoErr || fFile->SetPosition(0) != kZFNoErr) {
                fFile.reset();
                fMode = 1;
                return false;
            }
            created = true;
        }
    }
    // Must come before the header is read, because SetPosition and ReadBytes do nothing useful
    // while fOpen is false. From here on a failure has to go through Close, not just a reset of
    // fFile.
    fOpen = true;

    if (!created) {
        FileHeader header;
        if (ReadFileHeader(header, false) != kZFNoErr || header.typeCode != fTypeCode ||
            header.zero != 0) {
            Close();
            return false;
        }
        fHeader = header;
        SetPosition(0);
    }

    // A package whose index or name table lies outside the file is damaged:
    // refuse it here rather than fail on every later lookup.
    if (ReadIndex() != kZFNoErr || ReadNameTable() != kZFNoErr) {
        Close();
        return false;
    }
    // Set last, since Close writes the index and name table only when fLoaded is true. A file that
    // was opened for writing but rejected above is therefore closed without being written to.
    fLoaded = true;
    return true;
}

void ZFDataFile::Close() {
    if (!fOpen) {
        fFile.reset();
        fMap.reset();
        return;
    }
    // A file opened for writing gets its index and name table written first.
    // The object is closed even when that fails; the failure is then thrown.
    std::exception_ptr failure;
    // The gathered records go out first, then the two tables. An exception from one step skips the
    // steps after it, but the state below is still reset before the exception is rethrown.
    if (fLoaded && !fMapped && fFile && (fMode & kWrite)) {
        try {
            FlushTail();
            WriteIndex();
            WriteNameTable();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    fMap.reset();
    fFile.reset();
    fOpen = false;
    fMode = 1;
    fLoaded = false;
    fNameTable.Clear();
    fNameTable.Reset();
    fIndex.Clear();
    fMapped = false;
    fMapPosition = 0;
    fWindowed = false;
    fWindow.clear();
    fWindow.shrink_to_fit();
    // A length of zero is what makes the old window unusable: fWindowStart keeps its value, but
    // the next small read finds its bytes outside the window and refills it.
    fWindowLength = 0;
    fLength = fPosition = 0;
    fTail.clear();
    fTail.shrink_to_fit();
    fTailActive = fHeaderDirty = false;
    fNameKeys.clear();
    fNameKeysBuilt = false;
    if (failure)
        std::rethrow_exception(failure);
}

// Each mode has its own source for the length. While records are being gathered the result
// includes the bytes still in fTail, so with fTailStart 1000 and 200 bytes gathered it is 1200,
// although the disk does not hold them yet. A length that ZFFile cannot give counts as 0, which
// makes Contains refuse any non-empty range.
unsigned long long ZFDataFile::GetFileLength() const {
    if (!fOpen)
        return 0;
    if (fMapped)
        return fMap->GetLength();
    if (fWindowed)
        return fLength;
    if (fTailActive)
        return fTailStart + fTail.size();
    try {
        return fFile->GetLength();
    } catch (const ZFFile::FileNotOpen&) {
        return 0;
    } catch (const ZFFile::FileError&) {
        return 0;
    }
}

// Compares by subtraction because offset + length could wrap. In a 100-byte file, offset 90 with
// length 2^64 - 80 would add up to 10 and seem to fit; here the length is compared with 100 - 90 =
// 10 and refused. An empty range exactly at the end is accepted.
bool ZFDataFile::Contains(unsigned long long offset, unsigned long long length) const {
    unsigned long long fileLength = GetFileLength();
    return offset <= fileLength && length <= fileLength - offset;
}

// Gathered records are written out before the position moves. A position past the end is treated
// differently by mode: a mapped file moves to its end and throws EndOfFile, a windowed file stops
// at its end silently, and otherwise the value goes to ZFFile. Callers with an offset from the
// file check it with Contains first.
void ZFDataFile::SetPosition(unsigned long long position) {
    if (!fOpen)
        return;
    FlushTail();
    if (fMapped) {
        if (position > fMap->GetLength()) {
            fMapPosition = fMap->GetLength();
            throw EndOfFile();
        }
        fMapPosition = position;
        return;
    }
    if (fWindowed) {
        fPosition = std::min(position, fLength);
        return;
    }
    fFile->SetPosition(position);
}

unsigned long long ZFDataFile::GetPosition() const {
    if (!fOpen)
        return 0;
    if (fMapped)
        return fMapPosition;
    if (fWindowed)
        return fPosition;
    if (fTailActive)
        return fTailStart + fTail.size(); // after the last record gathered
    try {
        return fFile->GetPosition();
    } catch (...) {
        return 0;
    }
}

// Reads from the current position and advances it. In the mapped and windowed modes a request that
// crosses the end still delivers the bytes there are and moves past them, but returns kZFEOFErr,
// so a caller must not take the position as unchanged after an error.
short ZFDataFile::ReadBytes(unsigned long count, void* buffer) {
    if (!fOpen)
        return kZFFileNotOpenErr;
    if (fMapped) {
        unsigned long actual = 0;
        bool all =
            fMap->ReadChunk(static_cast<unsigned long>(fMapPosition), count, buffer, &actual);
        fMapPosition += actual;
        return all ? kZFNoErr : kZFEOFErr;
    }
    if (fWindowed)
        return ReadWindowed(count, static_cast<char*>(buffer));
    FlushTail();
    return fFile->Read(buffer, count, nullptr);
}

// Serves a read from fPosition, either straight from the file or out of the cached window. The
// file's own position is set before each real read, so the two routes can be mixed freely and
// fPosition alone says where the reader stands.
short ZFDataFile::ReadWindowed(unsigned long count, char* buffer) {
    // Small: a walk over the headers of large records reads a window per
    // header, and most of it is data that the walk skips.
    static constexpr unsigned long kWindowSize = 4096;
    // The inner min keeps the subtraction from going below zero and wrapping to a huge number of
    // available bytes.
    const unsigned long long available = fLength - std::min(fPosition, fLength);
    const unsigned long wanted =
        static_cast<unsigned long>(std::min<unsigned long long>(count, available));
    short rc = kZFNoErr;
    unsigned long got = 0;
    if (wanted > kWindowSize / 2) {
        // Large reads (record data) go straight to the caller's buffer.
        rc = fFile->SetPosition(fPosition);
        if (rc == kZFNoErr)
            rc = fFile->Read(buffer, wanted, &got);
    } else {
        // Refills unless the whole request lies in the window. With a window over bytes 0 to 4095,
        // a 32-byte header at 4080 would end at 4112, so the window is read again from 4080
        // instead of joining two pieces.
        if (fPosition < fWindowStart || fPosition + wanted > fWindowStart + fWindowLength) {
            fWindow.resize(kWindowSize);
            fWindowStart = fPosition;
            fWindowLength = 0;
            const unsigned long fill =
                static_cast<unsigned long>(std::min<unsigned long long>(kWindowSize, available));
            rc = fFile->SetPosition(fPosition);
            if (rc == kZFNoErr)
                rc = fFile->Read(fWindow.data(), fill, &fWindowLength);
            if (rc == kZFEOFErr)
                rc = kZFNoErr; // the file got shorter: what came is served below
        }
        // After a short or failed refill the window may hold less than was wanted, even nothing;
        // this limits the copy to the bytes that really arrived.
        got = static_cast<unsigned long>(
            std::min<unsigned long long>(wanted, fWindowStart + fWindowLength - fPosition));
        if (got > 0)
            memcpy(buffer, fWindow.data() + (fPosition - fWindowStart), got);
    }
    fPosition += got;
    if (rc != kZFNoErr)
        return rc;
    // Compared with count, not with wanted, which was already cut down to the file's length:
    // asking for 32 bytes with 20 left copies 20 and reports the end of the file.
    return got == count ? kZFNoErr : kZFEOFErr;
}

// Reads the 72 bytes at the start of the file. The type code is big-endian and the other fields
// are little-endian. On a failed read the caller's header keeps its old values. Without restore
// the position is left after the bytes read.
short ZFDataFile::ReadFileHeader(FileHeader& header, bool restore) {
    unsigned long long saved = GetPosition();
    unsigned char bytes[kHeaderSize];
    SetPosition(0);
    short rc = ReadBytes(kHeaderSize, bytes);
    if (rc == kZFNoErr) {
        header.typeCode = Be32(bytes);
        header.zero = Le32(bytes + 4);
        header.recordCount = Le32(bytes + 8);
        header.freeCount = Le32(bytes + 12);
        header.firstRecord = Le64(bytes + 16);
        header.lastRecord = Le64(bytes + 24);
        header.firstFree = Le64(bytes + 32);
        header.lastFree = Le64(bytes + 40);
        header.nameTable = Le64(bytes + 48);
        header.index = Le64(bytes + 56);
        header.flags = Le32(bytes + 64);
        header.reserved = Le32(bytes + 68);
    }
    if (restore)
        SetPosition(saved);
    return rc;
}

// Reads the 32-byte header at the current position without judging its contents. Without restore a
// successful read leaves the position at the first data byte.
short ZFDataFile::ReadRecordHeader(RecordHeader& header, bool restore) {
    unsigned long long saved = GetPosition();
    unsigned char bytes[kRecordHeaderSize];
    short rc = ReadBytes(kRecordHeaderSize, bytes);
    if (rc == kZFNoErr) {
        header.blockSize = Le32(bytes);
        header.nameOffset = Le32(bytes + 4);
        header.dataLength = Le32(bytes + 8);
        header.inUse = Le32(bytes + 12);
        header.next = Le64(bytes + 16);
        header.previous = Le64(bytes + 24);
    }
    if (restore)
        SetPosition(saved);
    return rc;
}

// The range is checked before the move because SetPosition throws past the end of a mapped file.
// What is checked here is the 32 header bytes; a caller that goes on to the data must test
// dataLength with Contains itself.
bool ZFDataFile::ReadCheckedRecordHeader(unsigned long long offset, RecordHeader& header) {
    if (!Contains(offset, kRecordHeaderSize))
        return false;
    SetPosition(offset);
    return ReadRecordHeader(header, false) == kZFNoErr;
}

// The index is stored as a block with an ordinary record header in front. A missing or zero-length
// index counts as success and leaves fIndex empty, so a file without records opens normally. The
// length is checked against the file before the buffer is sized from it.
short ZFDataFile::ReadIndex() {
    fIndex.Clear();
    if (fHeader.index == kNone)
        return kZFNoErr;
    PositionKeeper keep(*this);
    RecordHeader header;
    if (!ReadCheckedRecordHeader(fHeader.index, header) ||
        !Contains(fHeader.index + kRecordHeaderSize, header.dataLength))
        return kZFEOFErr;
    if (header.dataLength == 0)
        return kZFNoErr;
    fIndex.SetLength(header.dataLength);
    SetPosition(fHeader.index + kRecordHeaderSize);
    short rc = ReadBytes(header.dataLength, fIndex.GetBytes());
    if (rc != kZFNoErr)
        fIndex.Clear();
    return rc;
}

short ZFDataFile::ReadNameTable() {
    fNameTable.Clear();
    fNameTable.Reset();
    if (fHeader.nameTable == kNone)
        return kZFNoErr;
    PositionKeeper keep(*this);
    RecordHeader header;
    if (!ReadCheckedRecordHeader(fHeader.nameTable, header) ||
        !Contains(fHeader.nameTable + kRecordHeaderSize, header.dataLength))
        return kZFEOFErr;
    if (header.dataLength == 0)
        return kZFNoErr;
    // Read in place: a large table is not held twice while it is read.
    fNameTable.SetLength(static_cast<unsigned long>(header.dataLength));
    SetPosition(fHeader.nameTable + kRecordHeaderSize);
    short rc = ReadBytes(header.dataLength, fNameTable.GetBytes());
    if (rc != kZFNoErr) {
        fNameTable.Clear();
        fNameTable.Reset();
        return rc;
    }
    fNameTable.Reset();
    return kZFNoErr;
}

// The pointer leads into the bytes of fNameTable, so it must not be kept past a Close or a reload
// of the table, both of which clear it.
const char* ZFDataFile::GetName(unsigned long nameOffset) const {
    if (nameOffset == kIndexName || nameOffset == kNameTableName)
        return nullptr;
    unsigned long length = fNameTable.GetLength();
    if (nameOffset >= length)
        return nullptr;
    const char* start = fNameTable.GetBytes() + nameOffset;
    // A last name without its NUL would run past the table: no name. Nor is a
    // run longer than any path on this system (a record name is a path inside
    // the package): reading such runs whole would let a small damaged package
    // cost the length of its name table for every record it lists.
    const unsigned long span = std::min<unsigned long>(length - nameOffset, PATH_MAX);
    if (!memchr(start, 0, span))
        return nullptr;
    fNameTable.MoveTo(nameOffset);
    return start;
}

// An index entry is 16 bytes: the name's offset in the name table at byte 0 and the record's
// offset in the file at byte 8. A binary search is tried first and a scan of the whole index
// follows, so a name that is not there costs a full pass.
bool ZFDataFile::LookupInIndex(const ZFString& name, unsigned long long& offset,
                               unsigned long& entry) {
    entry = 0;
    // Whole entries only: a 40-byte index gives 2 entries and its last 8 bytes are ignored.
    const unsigned long count = fIndex.GetLength() / 16;
    if (count == 0)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(fIndex.GetBytes());
    auto entryName = [&](unsigned long i) { return NameOrEmpty(GetName(Le32(bytes + 16 * i))); };

    // Signed, because high becomes -1 when the name sorts before the first entry; an unsigned
    // value would wrap and keep the loop going.
    long long low = 0;
    long long high = static_cast<long long>(count) - 1;
    while (low <= high) {
        long long middle = (low + high) / 2;
        int order =
            name.compare(entryName(static_cast<unsigned long>(middle)), ZFString::kCaseInsensitive);
        if (order == 0) {
            offset = Le64(bytes + 16 * middle + 8);
            entry = static_cast<unsigned long>(middle);
            return true;
        }
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    // The index need not be ordered the way the comparison orders names.
    // This scan visits every entry, so an entry must not cost the length of
    // the name table: a damaged table can point every entry into one long run
    // of bytes. Case folding makes at most three characters of one, each of at
    // most two UTF-16 units, and a character takes at most four bytes, so a
    // name longer than 24 bytes per byte of `name` cannot equal it.
    const unsigned long longest = 24 * name.size() + 4;
    const unsigned long tableLength = fNameTable.GetLength();
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned long nameOffset = Le32(bytes + 16 * i);
        // For a 10-byte name longest is 244, so an entry without a NUL in its first 245 bytes is
        // skipped. The length test ahead of memchr keeps that search inside the table; an entry
        // nearer the end goes on to GetName, which has its own bound.
        if (nameOffset < tableLength && tableLength - nameOffset > longest &&
            !memchr(fNameTable.GetBytes() + nameOffset, 0, longest + 1))
            continue;
        if (name.compare(entryName(i), ZFString::kCaseInsensitive) == 0) {
            offset = Le64(bytes + 16 * i + 8);
            entry = i;
            return true;
        }
    }
    return false;
}

// The offset comes from the index, so it is checked against the file before it is used. The
// position moves only when a record is found, and GetRecord relies on that move: ReadCurrent reads
// wherever the position stands.
unsigned long long ZFDataFile::FindRecord(const ZFString& name) {
    if (!fOpen)
        return kNone;
    unsigned long long offset = 0;
    unsigned long entry = 0;
    if (!LookupInIndex(name, offset, entry) || !Contains(offset, kRecordHeaderSize))
        return kNone;
    SetPosition(offset);
    return offset;
}

// Gives the bytes as stored; GetRecord and Record::GetData unscramble them afterwards. The buffer
// is sized only after the data range has been found to lie in the file, so a small file claiming a
// 4 GB record causes no such allocation. A record of length zero is a success with empty data.
bool ZFDataFile::ReadCurrent(ZFBuffer& data) {
    PositionKeeper keep(*this);
    unsigned long long position = GetPosition();
    RecordHeader header;
    if (!ReadCheckedRecordHeader(position, header) ||
        !Contains(position + kRecordHeaderSize, header.dataLength)) {
        data.Clear();
        return false;
    }
    if (header.dataLength == 0) {
        data.Clear();
        return true;
    }
    data.SetLength(header.dataLength);
    SetPosition(position + kRecordHeaderSize);
    if (ReadBytes(header.dataLength, data.GetBytes()) != kZFNoErr) {
        data.Clear();
        return false;
    }
    return true;
}

void ZFDataFile::Unscramble(ZFBuffer& data) const {
    if (IsProtected())
        data = ZepScrambleData(data, true);
}

// The caller's buffer is left untouched when the name is not found, and is emptied when the record
// is found but cannot be read.
bool ZFDataFile::GetRecord(const ZFString& name, ZFBuffer& data) {
    if (FindRecord(name) == kNone)
        return false;
    if (!ReadCurrent(data))
        return false;
    Unscramble(data);
    return true;
}

// Hands out the stored bytes without a copy and without unscrambling, even for a protected file.
// The pointer lasts as long as the map, so not beyond Close, and length is meaningful only when
// the result is not null.
const void* ZFDataFile::GetMappedRecordPtr(const ZFString& name, unsigned long& length) {
    if (!fMapped)
        throw AccessDenied();
    unsigned long long offset = FindRecord(name);
    if (offset == kNone)
        return nullptr;
    RecordHeader header;
    {
        PositionKeeper keep(*this);
        if (!ReadCheckedRecordHeader(offset, header) ||
            !Contains(offset + kRecordHeaderSize, header.dataLength)) {
            length = 0;
            return nullptr;
        }
    }
    length = header.dataLength;
    return fMap->GetBytes() + offset + kRecordHeaderSize;
}

// A closed file and a file without records both give kNone here, which makes the result equal to
// End and a loop over it empty.
ZFDataFile::Iterator ZFDataFile::Begin() {
    return Iterator(this, fOpen ? fHeader.firstRecord : kNone);
}

ZFDataFile::Iterator ZFDataFile::End() {
    return Iterator(this, kNone);
}

// ---------------------------------------------------------------- records

ZFDataFile::Record::Record(ZFDataFile* file, unsigned long long offset)
    : fFile(file), fOffset(offset) {
    PositionKeeper keep(*file);
    // Only the header has to fit for a Record to exist. A data length that runs past the end is
    // accepted here and refused later by GetData and GetMappedRecordPtr.
    if (!file->ReadCheckedRecordHeader(offset, fHeader))
        throw EndOfFile();
    if (fHeader.nameOffset < kNameTableName)
        fName = NameOrEmpty(file->GetName(fHeader.nameOffset));
}

// Reads the header again at fOffset rather than using the stored copy. The Record holds a plain
// pointer to its file, so the ZFDataFile must outlive it.
bool ZFDataFile::Record::GetData(ZFBuffer& data) const {
    if (!fFile || !fFile->IsOpen()) {
        data.Clear();
        return false;
    }
    PositionKeeper keep(*fFile);
    fFile->SetPosition(fOffset);
    if (!fFile->ReadCurrent(data))
        return false;
    fFile->Unscramble(data);
    return true;
}

const void* ZFDataFile::Record::GetMappedRecordPtr(unsigned long& length) const {
    if (!fFile || !fFile->IsMapped())
        throw AccessDenied();
    PositionKeeper keep(*fFile);
    RecordHeader header;
    if (!fFile->ReadCheckedRecordHeader(fOffset, header) ||
        !fFile->Contains(fOffset + kRecordHeaderSize, header.dataLength)) {
        length = 0;
        return nullptr;
    }
    length = header.dataLength;
    return fFile->fMap->GetBytes() + fOffset + kRecordHeaderSize;
}

// ---------------------------------------------------------------- iteration

ZFDataFile::Iterator::Iterator() = default;

ZFDataFile::Iterator::Iterator(ZFDataFile* file, unsigned long long offset)
    : fFile(file), fOffset(offset) {
    Load();
}

// The visited set is copied deeply, since each copy continues a walk of its own and must not mark
// blocks for the other.
ZFDataFile::Iterator::Iterator(const Iterator& other)
    : fFile(other.fFile), fOffset(other.fOffset), fRecord(other.fRecord), fStart(other.fStart),
      fLast(other.fLast), fSteps(other.fSteps),
      fVisited(other.fVisited ? std::make_unique<VisitedOffsets>(*other.fVisited) : nullptr) {}

ZFDataFile::Iterator& ZFDataFile::Iterator::operator=(const Iterator& other) {
    if (this != &other) {
        fFile = other.fFile;
        fOffset = other.fOffset;
        fRecord = other.fRecord;
        fStart = other.fStart;
        fLast = other.fLast;
        fSteps = other.fSteps;
        fVisited = other.fVisited ? std::make_unique<VisitedOffsets>(*other.fVisited) : nullptr;
    }
    return *this;
}

// Asking also records the offset, so Load calls this once per block. For blocks 72, 300, 200, 300:
// the first two only raise fLast; 200 is a step back, so the set is built as 72 and 300 and then
// gains 200; the second 300 is already in the set and gives true.
bool ZFDataFile::Iterator::Revisits(unsigned long long offset) {
    if (fVisited)
        return !fVisited->Visit(offset);
    if (fSteps == 0 || offset > fLast) {
        if (fSteps == 0)
            fStart = offset;
        fLast = offset;
        ++fSteps;
        return false;
    }
    // The first step back: the blocks so far, walked again, all read well
    // the first time.
    fVisited = std::make_unique<VisitedOffsets>();
    unsigned long long block = fStart;
    // Stopping after fSteps blocks matters: the next link would lead to offset itself, and
    // visiting it here would make the last line report a new block as a repeat.
    for (unsigned long long i = 0; i < fSteps && block != kNone; ++i) {
        fVisited->Visit(block);
        RecordHeader header;
        PositionKeeper keep(*fFile);
        if (!fFile->ReadCheckedRecordHeader(block, header))
            break;
        block = header.next;
    }
    return !fVisited->Visit(offset);
}

ZFDataFile::Iterator::~Iterator() = default;

// Brings fRecord in line with fOffset. A closed file, a cycle or a block header outside the file
// all turn the iterator into the end iterator, so a damaged list ends the walk early instead of
// throwing.
void ZFDataFile::Iterator::Load() {
    fRecord = Record();
    if (fOffset == kNone)
        return;
    // A link back to a block this walk has already reached would go round
    // the same records again: the walk ends there.
    if (!fFile || !fFile->IsOpen() || Revisits(fOffset)) {
        fOffset = kNone;
        return;
    }
    try {
        fRecord = Record(fFile, fOffset);
    } catch (const EndOfFile&) {
        fOffset = kNone;
        fRecord = Record();
    }
}

// The reference is to the iterator's own fRecord, which the next step overwrites.
const ZFDataFile::Record& ZFDataFile::Iterator::operator*() const {
    if (fOffset == kNone)
        throw InvalidState();
    return fRecord;
}

ZFDataFile::Iterator ZFDataFile::Iterator::operator++(int) {
    // Copying the visited offsets on every step would make a walk quadratic.
    Iterator before;
    before.fFile = fFile;
    before.fOffset = fOffset;
    before.fRecord = fRecord;
    // The copy counts its present block as the first of a new walk, so a later link back to that
    // block is still noticed.
    before.fStart = before.fLast = fOffset;
    before.fSteps = fOffset == kNone ? 0 : 1;
    ++*this;
    return before;
}

// Follows the next link held in fRecord, read when the block was loaded; a link changed in the
// file since then is not seen.
ZFDataFile::Iterator& ZFDataFile::Iterator::operator++() {
    if (fOffset == kNone)
        throw InvalidState();
    fOffset = fRecord.GetHeader().next;
    Load();
    return *this;
}

// ---------------------------------------------------------------- layout

std::string ZFDataFile::CheckLayout() {
    if (!fOpen)
        return "it is not open";
    if (fHeader.nameTable == kNone)
        return "it has no name table";
    if (fHeader.index == kNone)
        return "it has no index";
    if (fIndex.GetLength() % 16 != 0)
        return "its index is damaged";
    // Every block's header and data, with the file header, must lie inside
    // the file without overlapping another's: a package whose records share
    // bytes, or claim more bytes than it has, would unpack into far more data
    // than it holds. A list that comes back to a block overlaps itself.
    PositionKeeper keep(*this);
    std::vector<std::pair<unsigned long long, unsigned long long>> spans;
    spans.emplace_back(0, kHeaderSize);
    RecordHeader header;
    // Besides adding the span, this fills the shared header, and the full check further down takes
    // header.next from it to advance. Spans are half-open: a block at 72 with 68 data bytes
    // becomes 72 to 172.
    auto add = [&](unsigned long long offset) {
        if (!ReadCheckedRecordHeader(offset, header) ||
            !Contains(offset + kRecordHeaderSize, header.dataLength))
            return false;
        spans.emplace_back(offset, offset + kRecordHeaderSize + header.dataLength);
        return true;
    };
    if (!add(fHeader.index) || !add(fHeader.nameTable))
        return "its index or name table lies outside the file";
    // The usual layout first: records in rising order, each after the end of
    // the one before, none overlapping the header or the two tables. That
    // needs nothing per record; any other layout is checked in full below.
    const auto tables = spans;
    bool usual = !(tables[1].first < tables[2].second && tables[2].first < tables[1].second);
    unsigned long long end = 0;
    for (unsigned long long block = fHeader.firstRecord; usual && block != kNone;
         block = header.next) {
        // Since end is at least 32 bytes past the previous block, a link back to an earlier block
        // fails the first test, which is also what stops this loop on a cyclic list.
        if (block < end || !ReadCheckedRecordHeader(block, header) ||
            !Contains(block + kRecordHeaderSize, header.dataLength)) {
            usual = false;
            break;
        }
        end = block + kRecordHeaderSize + header.dataLength;
        for (const auto& table : tables) {
            // Two half-open spans overlap when each starts before the other ends. A block at 40
            // fails against the file header's span of 0 to 72, while one that starts exactly at 72
            // passes.
            if (block < table.second && table.first < end)
                usual = false;
        }
        if (!usual)
            break;
    }
    if (usual)
        return std::string();
    VisitedOffsets visited;
    for (unsigned long long block = fHeader.firstRecord; block != kNone; block = header.next) {
        // Tested before the span is added; otherwise a cyclic list would make spans grow without
        // end.
        if (!visited.Visit(block))
            return "its list of records loops back on itself";
        if (!add(block))
            return "a record lies outside the file";
    }
    // Once sorted by start, comparing neighbours is enough: if a span reaches into any later one,
    // it also reaches into the one right after it. With 72 to 200 followed by 180 to 260, 180 <
    // 200 shows the overlap.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            return "its records overlap";
    }
    return std::string();
}
