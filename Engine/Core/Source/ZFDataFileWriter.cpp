// Writing side of the keyed record file: adding, replacing and deleting
// records, the free list, and the index and name table written at close.
//
// A writer keeps the whole index and name table in memory while the file is
// open; the blocks on disk are brought up to date by Close. Blocks are reused
// first fit from the free list and are never split, merged or moved.
#include "ZFDataFile.h"

#include "ZFDataFileFormat.h"
#include "ZepScramble.h"
#include "ZepUnicode.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ZFDataFileFormat;

namespace {

// Fills 32 bytes: four 32-bit fields, then the two links. SetNext, SetPrev and AppendRecord patch
// those links in place by their offsets, 16 and 24, so a change to this layout must be made there
// as well.
void EncodeRecordHeader(const ZFDataFile::RecordHeader& h, unsigned char* bytes) {
    PutLe32(bytes, h.blockSize);
    PutLe32(bytes + 4, h.nameOffset);
    PutLe32(bytes + 8, h.dataLength);
    PutLe32(bytes + 12, h.inUse);
    PutLe64(bytes + 16, h.next);
    PutLe64(bytes + 24, h.previous);
}

} // namespace

// ---------------------------------------------------------------- low level

short ZFDataFile::WriteBytes(unsigned long count, const void* bytes) {
    if (!fOpen)
        throw FileNotOpen();
    if (fMapped || !(fMode & kWrite))
        throw ReadOnly();
    FlushTail();
    return fFile->Write(bytes, count);
}

// Fills 72 bytes: four 32-bit fields, six 64-bit offsets, then two more 32-bit fields.
// WriteFileHeader and FlushTail share it, so both ways of bringing the header up to date give the
// same layout.
static void EncodeFileHeader(const ZFDataFile::FileHeader& fHeader, unsigned char* bytes) {
    PutBe32(bytes, fHeader.typeCode);
    PutLe32(bytes + 4, fHeader.zero);
    PutLe32(bytes + 8, fHeader.recordCount);
    PutLe32(bytes + 12, fHeader.freeCount);
    PutLe64(bytes + 16, fHeader.firstRecord);
    PutLe64(bytes + 24, fHeader.lastRecord);
    PutLe64(bytes + 32, fHeader.firstFree);
    PutLe64(bytes + 40, fHeader.lastFree);
    PutLe64(bytes + 48, fHeader.nameTable);
    PutLe64(bytes + 56, fHeader.index);
    PutLe32(bytes + 64, fHeader.flags);
    PutLe32(bytes + 68, fHeader.reserved);
}

// Writes the whole in-memory header at offset 0 and puts the position back, so callers can use it
// in the middle of other work. Since every field goes out here, a header update left pending by
// AppendRecord is no longer due.
short ZFDataFile::WriteFileHeader() {
    PositionKeeper keep(*this);
    // Zero-filled, so that no stray memory reaches the file if the header area is larger than the
    // encoded fields.
    unsigned char bytes[kHeaderSize] = {};
    EncodeFileHeader(fHeader, bytes);
    SetPosition(0);
    fHeaderDirty = false;
    return WriteBytes(kHeaderSize, bytes);
}

// Writes at the current position, so the caller must seek to the block first. The position ends up
// just past the header, which is where WriteBlock goes on to write the data.
short ZFDataFile::WriteRecordHeader(RecordHeader& header) {
    unsigned char bytes[kRecordHeaderSize];
    EncodeRecordHeader(header, bytes);
    return WriteBytes(kRecordHeaderSize, bytes);
}

// Rewrites one 64-bit link field of the block at `block` (16: next, 24: previous).
static short WriteLink(ZFDataFile& file, unsigned long long block, unsigned fieldOffset,
                       unsigned long long value) {
    unsigned char bytes[8];
    PutLe64(bytes, value);
    file.SetPosition(block + fieldOffset);
    return file.WriteBytes(8, bytes);
}

void ZFDataFile::SetNext(unsigned long long block, unsigned long long next) {
    PositionKeeper keep(*this);
    short rc = WriteLink(*this, block, 16, next);
    if (rc != kZFNoErr)
        throw FileError(rc);
}

void ZFDataFile::SetPrev(unsigned long long block, unsigned long long previous) {
    PositionKeeper keep(*this);
    short rc = WriteLink(*this, block, 24, previous);
    if (rc != kZFNoErr)
        throw FileError(rc);
}

// Appends a block to the record list or the free list, whichever ends are passed in. Adding C
// after B sets C's previous to B, B's next on disk to C, and last to C. The block's own header and
// the list ends change in memory only; the caller has to write both. The ends are assigned after
// SetNext, so if that throws they still describe the old list.
void ZFDataFile::LinkBlock(uint64_t& first, uint64_t& last, unsigned long long block,
                           RecordHeader& header) {
    header.previous = last;
    header.next = kNone;
    if (last != kNone)
        SetNext(last, block);
    else
        first = block;
    last = block;
}

// Takes a block out of a list by joining its neighbours on disk. The header must hold the block's
// current links. Removing B from A, B, C makes A's next C and C's previous A; removing the sole
// block sets both ends to kNone. As with LinkBlock, the caller writes the block's header and the
// file header.
void ZFDataFile::UnlinkBlock(uint64_t& first, uint64_t& last, RecordHeader& header) {
    if (header.previous != kNone)
        SetNext(header.previous, header.next);
    else
        first = header.next;
    if (header.next != kNone)
        SetPrev(header.next, header.previous);
    else
        last = header.previous;
    header.next = kNone;
    header.previous = kNone;
}

// Steps to the block that follows in the file, not to the next one in a list. blockSize counts the
// header too, so start plus blockSize is the next block's offset.
short ZFDataFile::Skip() {
    RecordHeader header;
    unsigned long long position = GetPosition();
    short rc = ReadRecordHeader(header, false);
    if (rc != kZFNoErr)
        return rc;
    SetPosition(position + header.blockSize);
    return 0;
}

void ZFDataFile::Beginning() {
    // With no records the position goes just past the file header.
    SetPosition(fHeader.firstRecord != kNone ? fHeader.firstRecord : kHeaderSize);
}

short ZFDataFile::GoToEOF() {
    if (!fOpen)
        throw FileNotOpen();
    if (fMapped) {
        fMapPosition = fMap->GetLength();
        return kZFNoErr;
    }
    FlushTail();
    return fFile->GoToEOF();
}

short ZFDataFile::SetEOF(unsigned long long length) {
    if (!fOpen)
        throw FileNotOpen();
    if (fMapped)
        throw ReadOnly();
    // Gathered records are written first, so that the new length applies to a file that already
    // contains them.
    FlushTail();
    return fFile->SetEOF(length);
}

// ---------------------------------------------------------------- the index

void ZFDataFile::AddToIndex(unsigned long entry, unsigned long nameOffset,
                            unsigned long long block) {
    // An index entry is 16 bytes: name offset, a zero word, and the block's 64-bit offset. Entry 3
    // therefore starts at byte 48.
    unsigned char bytes[16];
    PutLe32(bytes, static_cast<uint32_t>(nameOffset));
    PutLe32(bytes + 4, 0);
    PutLe64(bytes + 8, block);
    unsigned long count = fIndex.GetLength() / 16;
    // An entry number past the end means append.
    if (entry > count)
        entry = count;
    // Replacing an empty range inserts, so the entries from here on move up by one and entry
    // numbers looked up earlier may no longer fit.
    fIndex.Replace(ZFBuffer::Range{static_cast<uint32_t>(entry * 16), 0},
                   reinterpret_cast<const char*>(bytes), 16);
}

// Later entries move down by one. WriteBlock relies on this when a record moves: the old entry
// goes, and the new one is inserted at the same number.
void ZFDataFile::RemoveFromIndex(unsigned long entry) {
    if (entry < fIndex.GetLength() / 16)
        fIndex.Remove(entry * 16, 16);
}

void ZFDataFile::UpdateIndex(unsigned long entry, unsigned long long block) {
    if (entry >= fIndex.GetLength() / 16)
        return;
    // Only the block offset, 8 bytes into the entry, changes; the name offset stays.
    PutLe64(reinterpret_cast<unsigned char*>(fIndex.GetBytes()) + entry * 16 + 8, block);
}

// Rebuilds the index by walking the record list from its first block. A header that fails its
// check ends the walk, and the entries found up to then are kept.
void ZFDataFile::BuildIndex() {
    PositionKeeper keep(*this);
    fIndex.Clear();
    unsigned long long block = fHeader.firstRecord;
    // A link back to a block already reached would go round a cycle.
    VisitedOffsets visited;
    while (block != kNone && visited.Visit(block)) {
        RecordHeader header;
        if (!ReadCheckedRecordHeader(block, header))
            break;
        const char* name = GetName(header.nameOffset);
        unsigned long long found = 0;
        unsigned long entry = 0;
        // The lookup searches the entries added so far, so when two records share a name the first
        // in the list gets the entry and the later one is left out.
        if (!LookupInIndex(ZFString(name ? name : ""), found, entry)) {
            entry = fIndex.GetLength() / 16;
            AddToIndex(entry, header.nameOffset, block);
        }
        block = header.next;
    }
}

// Names compare without regard to case by their case-folded forms (ASCII
// names by their lower-case letters, which fold the same way), so two names
// that compare equal have equal folded forms. A name that cannot be folded
// equals no other name.
static bool FoldedKey(const ZFString& name, std::u16string& key) {
    std::vector<unsigned short> units;
    if (!ZepCaseFoldUTF16(name, units))
        return false;
    key.assign(units.begin(), units.end());
    return true;
}

// A quick test ahead of the index lookup: false means no indexed name equals this one, true means
// the index has to be searched. A name that cannot be folded gives true with keyed false, leaving
// the decision to the lookup. Otherwise key returns the folded form, which WriteBlock adds to the
// set once the record is written.
bool ZFDataFile::MayHaveName(const ZFString& name, std::u16string& key, bool& keyed) {
    keyed = FoldedKey(name, key);
    if (!keyed)
        return true;
    // The set is filled from the index at the first lookup that needs it. Deleting a record leaves
    // its key behind, which costs a needless lookup later but cannot give a wrong answer.
    if (!fNameKeysBuilt) {
        const unsigned long count = fIndex.GetLength() / 16;
        const auto* bytes = reinterpret_cast<const unsigned char*>(fIndex.GetBytes());
        for (unsigned long i = 0; i < count; ++i) {
            const char* entryName = GetName(Le32(bytes + 16 * i));
            std::u16string entryKey;
            try {
                if (FoldedKey(ZFString(entryName ? entryName : ""), entryKey))
                    fNameKeys.insert(entryKey);
            } catch (const ZFString::InvalidEncoding&) {
                // A name that is not text matches nothing.
            }
        }
        fNameKeysBuilt = true;
    }
    return fNameKeys.count(key) != 0;
}

// ---------------------------------------------------------------- blocks

// Moves a block to the tail of the free list. Records also leave the record
// list, the index and the record count; the index and name-table blocks only
// become free blocks.
void ZFDataFile::FreeBlock(unsigned long long block, RecordHeader& header, bool isRecord) {
    if (isRecord) {
        const char* name = GetName(header.nameOffset);
        unsigned long long found = 0;
        unsigned long entry = 0;
        // The name's entry may belong to another block, as BuildIndex indexes only the first of
        // several records with one name. Such an entry must survive the deletion of this block.
        if (LookupInIndex(ZFString(name ? name : ""), found, entry) && found == block)
            RemoveFromIndex(entry);
        UnlinkBlock(fHeader.firstRecord, fHeader.lastRecord, header);
        // The count is unsigned and would wrap round below zero if the header's count were too
        // low.
        if (fHeader.recordCount > 0)
            --fHeader.recordCount;
    }
    // Only bit 0 marks the block as used; the other bits are kept.
    header.inUse &= ~1u;
    header.nameOffset = static_cast<uint32_t>(kIndexName);
    header.dataLength = 0;
    // This overwrites both links in the header, so the block must already have left the record
    // list. The header is written afterwards, once it holds its free-list links.
    LinkBlock(fHeader.firstFree, fHeader.lastFree, block, header);
    ++fHeader.freeCount;
    SetPosition(block);
    short rc = WriteRecordHeader(header);
    if (rc != kZFNoErr)
        throw FileError(rc);
    rc = WriteFileHeader();
    if (rc != kZFNoErr)
        throw FileError(rc);
}

void ZFDataFile::DeleteCurrent() {
    PositionKeeper keep(*this);
    unsigned long long block = GetPosition();
    RecordHeader header;
    // A block that is already free is left alone; freeing it again would link it into the free
    // list twice.
    if (ReadRecordHeader(header, false) != kZFNoErr || !(header.inUse & 1))
        return;
    FreeBlock(block, header, true);
}

void ZFDataFile::WriteData(const ZFString& name, unsigned long length, const char* bytes,
                           int type) {
    WriteBlock(
        name, length,
        [&](unsigned long count) -> short {
            return count > 0 ? WriteBytes(count, bytes) : short(kZFNoErr);
        },
        type);
}

// All blocks are written through here: records, the index and the name table. An existing block is
// rewritten in place if the new content fits; otherwise it is freed, and the content goes to the
// first free block large enough or to the end of the file. The `write` callback supplies the data
// right after the block header, so it must write exactly `length` bytes from the current position.
// With knownNew the caller vouches that no record has this name, and the lookup is skipped. The
// name matters only for records.
void ZFDataFile::WriteBlock(const ZFString& name, unsigned long length, const DataWriter& write,
                            int type, bool knownNew) {
    if (!fOpen)
        throw FileNotOpen();
    if (fMapped || !(fMode & kWrite))
        throw AccessDenied();
    // Keeps length plus header within the 32-bit blockSize; without it the sum below would be cut
    // short.
    if (length > 0xFFFFFFFFul - kRecordHeaderSize)
        throw FileError(kZFParamErr);
    const uint32_t needed = static_cast<uint32_t>(length + kRecordHeaderSize);

    // The block this write replaces, if any.
    unsigned long long existing = kNone;
    // By default the new entry goes at the end of the index; a record that is found keeps its
    // entry number even when its block moves.
    unsigned long entry = fIndex.GetLength() / 16;
    std::u16string nameKey;
    bool keyed = false;
    if (type == kIndexBlock) {
        existing = fHeader.index;
    } else if (type == kNameTableBlock) {
        existing = fHeader.nameTable;
    } else if (!knownNew) {
        unsigned long long found = 0;
        unsigned long foundEntry = 0;
        if (MayHaveName(name, nameKey, keyed) && LookupInIndex(name, found, foundEntry)) {
            existing = found;
            entry = foundEntry;
        }
    }

    RecordHeader header;
    bool inPlace = false;
    if (existing != kNone && ReadCheckedRecordHeader(existing, header)) {
        // In place, the header just read keeps its blockSize, links and name offset, and only the
        // data length changes. A record that shrinks therefore keeps its room and can grow back
        // later without moving.
        if (needed <= header.blockSize)
            inPlace = true;
        else
            FreeBlock(existing, header, type == kRecordBlock);
    }

    unsigned long long block = existing;
    bool appended = false;
    if (!inPlace) {
        block = kNone;
        uint32_t blockSize = needed;
        // First fit from the free list.
        unsigned long long candidate = fHeader.firstFree;
        VisitedOffsets visited;
        // With 100 bytes needed and free blocks of 60, 300 and 120, the 300 is taken because it
        // comes first. It is used whole and keeps blockSize 300, so that Skip still lands on the
        // block after it.
        while (candidate != kNone && visited.Visit(candidate)) {
            RecordHeader free;
            if (!Contains(candidate, kRecordHeaderSize))
                break; // the end of the file ends the walk
            SetPosition(candidate);
            short rc = ReadRecordHeader(free, false);
            if (rc == kZFEOFErr)
                break;
            if (rc != kZFNoErr)
                return; // a broken free list: give up without writing anything
            if (needed <= free.blockSize) {
                UnlinkBlock(fHeader.firstFree, fHeader.lastFree, free);
                if (fHeader.freeCount > 0)
                    --fHeader.freeCount;
                // The block leaves the free list on disk, in its own header and in the file
                // header, before it is put to use, so the stored list does not lead into a block
                // that holds data.
                SetPosition(candidate);
                rc = WriteRecordHeader(free);
                if (rc == kZFNoErr)
                    rc = WriteFileHeader();
                if (rc != kZFNoErr)
                    throw FileError(rc);
                block = candidate;
                blockSize = free.blockSize;
                break;
            }
            candidate = free.next;
        }
        if (block == kNone) {
            short rc = GoToEOF();
            if (rc != kZFNoErr)
                throw FileError(rc);
            block = GetPosition();
            appended = true;
        }
        header = RecordHeader();
        header.blockSize = blockSize;
    }

    header.inUse = 1;
    header.dataLength = static_cast<uint32_t>(length);
    // True as well for a replaced record that had to move: FreeBlock has taken the old block off
    // the list and the count, so adding the new one keeps the count right.
    const bool newRecord = !inPlace && type == kRecordBlock;
    // Kept for the handler below, which puts them back if the write fails.
    const uint64_t oldIndex = fHeader.index, oldNameTable = fHeader.nameTable;
    if (!inPlace) {
        if (type == kIndexBlock) {
            fHeader.index = block;
            header.nameOffset = static_cast<uint32_t>(kIndexName);
        } else if (type == kNameTableBlock) {
            fHeader.nameTable = block;
            header.nameOffset = static_cast<uint32_t>(kNameTableName);
        }
    }

    bool linked = false, counted = false;
    try {
        if (newRecord) {
            LinkBlock(fHeader.firstRecord, fHeader.lastRecord, block, header);
            linked = true;
            // The table's length before the append is where the new name will start. A moved
            // record gets a fresh copy of its name; the old string stays in the table.
            header.nameOffset = static_cast<uint32_t>(fNameTable.GetLength());
            fNameTable.AddNullTerminatedString(name);
        }
        SetPosition(block);
        short rc = WriteRecordHeader(header);
        if (rc == kZFNoErr)
            rc = write(length);
        if (rc != kZFNoErr)
            throw FileError(rc);
        // The record is counted only after its data is written, and the file header with the new
        // count and list ends goes out last.
        if (newRecord) {
            ++fHeader.recordCount;
            counted = true;
        }
        rc = WriteFileHeader();
        if (rc != kZFNoErr)
            throw FileError(rc);
    } catch (...) {
        // Take the block that was being added out again; the name stays in
        // the name table.
        try {
            // Each step is undone only if it was reached. A block added at the end is also cut off
            // the file again, by making its start the new end.
            if (counted)
                --fHeader.recordCount;
            if (linked)
                UnlinkBlock(fHeader.firstRecord, fHeader.lastRecord, header);
            fHeader.index = oldIndex;
            fHeader.nameTable = oldNameTable;
            if (appended)
                SetEOF(block);
        } catch (...) {
            // The original error is the one worth reporting.
        }
        throw;
    }

    if (type == kRecordBlock) {
        if (newRecord) {
            AddToIndex(entry, header.nameOffset, block);
            // The key must join the set, or MayHaveName would report this record as absent. A name
            // that could not be folded needs no key, since MayHaveName answers true for it anyway.
            if (keyed && fNameKeysBuilt)
                fNameKeys.insert(nameKey);
            else if (knownNew)
                fNameKeysBuilt = false; // built again from the index when needed
        } else
            UpdateIndex(entry, block);
    }
}

// ---------------------------------------------------------------- records

void ZFDataFile::AddRecord(const ZFString& name, unsigned long length, const char* bytes) {
    if (IsProtected()) {
        // The scrambled length is the one stored, so it is taken from the result and not from the
        // caller's length.
        ZFBuffer scrambled = ZepScrambleData(ZFBuffer(bytes, length), true);
        WriteData(name, scrambled.GetLength(), scrambled.GetBytes(), kRecordBlock);
        return;
    }
    WriteData(name, length, bytes, kRecordBlock);
}

void ZFDataFile::AddRecord(const ZFString& name, const ZFBuffer& data) {
    AddRecord(name, data.GetLength(), data.GetBytes());
}

void ZFDataFile::AddRecord(const ZFString& name, unsigned long long length,
                           const DataSource& read) {
    // Checked on the 64-bit value, before it is narrowed to unsigned long.
    if (length > 0xFFFFFFFFul - kRecordHeaderSize)
        throw FileError(kZFParamErr);
    const auto count = static_cast<unsigned long>(length);
    if (IsProtected()) {
        // Scrambling works on the whole record, so a protected file cannot stream it. The buffer
        // overload then does the scrambling; doing it here too would apply it twice.
        ZFBuffer whole(count);
        if (count > 0)
            read(whole.GetBytes(), count);
        AddRecord(name, whole);
        return;
    }
    WriteStreamedRecord(name, count, read, false);
}

// Copies the record through a buffer of at most 1 MiB, so memory use does not grow with its size.
// A record of 2.5 MiB is read as 1, 1 and 0.5 MiB; an empty one does not call `read` at all.
// `read` must deliver the bytes in order and leave the file's position alone, as each piece is
// written where the last one ended. If it throws, WriteBlock takes the new block out again.
void ZFDataFile::WriteStreamedRecord(const ZFString& name, unsigned long length,
                                     const DataSource& read, bool knownNew) {
    static constexpr unsigned long kChunk = 1024 * 1024;
    std::vector<char> buffer(std::min(length, kChunk));
    WriteBlock(
        name, length,
        [&](unsigned long total) -> short {
            for (unsigned long done = 0; done < total;) {
                const unsigned long n = std::min(total - done, kChunk);
                read(buffer.data(), n);
                const short rc = WriteBytes(n, buffer.data());
                if (rc != kZFNoErr)
                    return rc;
                done += n;
            }
            return kZFNoErr;
        },
        kRecordBlock, knownNew);
}

// Writes the records AppendRecord has gathered, in one piece at the offset they were given, then
// the file header if it is due. The header follows the records it counts, and one header write
// serves the whole batch. It uses fFile directly, because WriteBytes itself starts by calling this
// method.
void ZFDataFile::FlushTail() {
    if (!fTailActive)
        return;
    // Nothing is gathered from here on, whatever happens below.
    fTailActive = false;
    std::vector<char> bytes;
    bytes.swap(fTail);
    short rc = fFile->SetPosition(fTailStart);
    if (rc == kZFNoErr && !bytes.empty())
        rc = fFile->Write(bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (rc == kZFNoErr && fHeaderDirty) {
        unsigned char header[kHeaderSize] = {};
        EncodeFileHeader(fHeader, header);
        rc = fFile->SetPosition(0);
        if (rc == kZFNoErr)
            rc = fFile->Write(header, kHeaderSize);
        if (rc == kZFNoErr)
            rc = fFile->GoToEOF();
        fHeaderDirty = false;
    }
    bytes.clear();
    fTail.swap(bytes); // the buffer is kept for the next records
    if (rc != kZFNoErr)
        throw FileError(rc);
}

// Adds a record at the end of the file without looking for free blocks. For a small record in an
// unprotected file the block is built in memory and its links, count and index entry are updated
// at once, while the disk catches up in FlushTail. No check for an existing name is made on the
// unprotected paths, so the caller must know that the name is new.
void ZFDataFile::AppendRecord(const ZFString& name, unsigned long long length,
                              const DataSource& read) {
    // Gathered records are written a buffer at a time; larger ones, and the
    // records of a protected file (scrambled whole), go straight to the file.
    static constexpr size_t kTailSize = 1024 * 1024;
    if (!fOpen)
        throw FileNotOpen();
    if (fMapped || !(fMode & kWrite))
        throw AccessDenied();
    if (length > 0xFFFFFFFFul - kRecordHeaderSize)
        throw FileError(kZFParamErr);
    const auto count = static_cast<unsigned long>(length);
    // Gathered blocks are at most 256 KiB, and the buffer is flushed once it reaches 768 KiB. A
    // block is thus added to less than 768 KiB, and the total stays within the 1 MiB reserved.
    if (IsProtected() || count + kRecordHeaderSize > kTailSize / 4) {
        if (IsProtected()) {
            ZFBuffer whole(count);
            if (count > 0)
                read(whole.GetBytes(), count);
            ZFBuffer scrambled = ZepScrambleData(whole, true);
            WriteData(name, scrambled.GetLength(), scrambled.GetBytes(), kRecordBlock);
            return;
        }
        WriteStreamedRecord(name, count, read, true);
        return;
    }
    if (!fTailActive) {
        short rc = fFile->GoToEOF();
        if (rc != kZFNoErr)
            throw FileError(rc);
        fTailStart = fFile->GetPosition();
        fTail.reserve(kTailSize);
        fTailActive = true;
    }

    const size_t at = fTail.size();
    // The offset the block will have once flushed: with the tail starting at 5000 and 300 bytes
    // gathered, it is 5300. This holds because FlushTail writes the tail at fTailStart unchanged.
    const unsigned long long block = fTailStart + at;
    RecordHeader header;
    header.blockSize = static_cast<uint32_t>(count + kRecordHeaderSize);
    header.nameOffset = static_cast<uint32_t>(fNameTable.GetLength());
    header.dataLength = static_cast<uint32_t>(count);
    header.inUse = 1;
    header.previous = fHeader.lastRecord;
    fTail.resize(at + kRecordHeaderSize + count);
    EncodeRecordHeader(header, reinterpret_cast<unsigned char*>(fTail.data() + at));
    // The source fills the buffer directly. If it throws, dropping the partial block is enough,
    // since no list, count or index has been touched yet.
    try {
        if (count > 0)
            read(fTail.data() + at + kRecordHeaderSize, count);
    } catch (...) {
        fTail.resize(at);
        throw;
    }

    // The record before links to this one: in the gathered bytes, or on disk.
    const unsigned long long previous = fHeader.lastRecord;
    // A previous block still in memory is patched there, at its distance from fTailStart plus 16,
    // the place of its next link.
    if (previous != kNone && previous >= fTailStart) {
        PutLe64(reinterpret_cast<unsigned char*>(fTail.data() + (previous - fTailStart) + 16),
                block);
    } else if (previous != kNone) {
        // The link is written through fFile, as SetNext would go through WriteBytes and flush the
        // tail. Moving the position does no harm, because FlushTail seeks to fTailStart itself.
        unsigned char link[8];
        PutLe64(link, block);
        short rc = fFile->SetPosition(previous + 16);
        if (rc == kZFNoErr)
            rc = fFile->Write(link, sizeof link);
        if (rc != kZFNoErr) {
            fTail.resize(at);
            throw FileError(rc);
        }
    }
    if (fHeader.firstRecord == kNone)
        fHeader.firstRecord = block;
    fHeader.lastRecord = block;
    ++fHeader.recordCount;
    // The header on disk is now behind the one in memory; FlushTail writes it along with the
    // gathered records.
    fHeaderDirty = true;
    fNameTable.AddNullTerminatedString(name);
    AddToIndex(fIndex.GetLength() / 16, header.nameOffset, block);
    // The set of names is built again from the index when a lookup needs it
    // (what it holds already may stay: it may hold more names than exist).
    fNameKeysBuilt = false;
    if (fTail.size() >= kTailSize - kTailSize / 4)
        FlushTail();
}

bool ZFDataFile::DeleteRecord(const ZFString& name) {
    // DeleteCurrent acts on the block at the current position, so this relies on FindRecord
    // leaving the file there.
    if (FindRecord(name) == kNone)
        return false;
    DeleteCurrent();
    return true;
}

// Writing an index block does not alter fIndex, so the bytes passed stay valid throughout. The
// name serves only as a label; WriteBlock finds the old block through the file header.
void ZFDataFile::WriteIndex() {
    WriteData(ZFString("index"), fIndex.GetLength(), fIndex.GetBytes(), kIndexBlock);
}

void ZFDataFile::WriteNameTable() {
    WriteData(ZFString("nametable"), fNameTable.GetLength(), fNameTable.GetBytes(),
              kNameTableBlock);
}

// The file is closed before its directory entry is removed. The result tells only whether the
// removal worked.
bool ZFDataFile::Delete() {
    Close();
    return unlink(fPath.c_str()) == 0;
}

void ZFDataFile::Clear() {
    if (fOpen && (fMapped || !(fMode & kWrite)))
        throw ReadOnly();
    // Remembers whether this call opened the file, so that a file that was closed is closed again
    // at the end.
    bool opened = false;
    if (!fOpen) {
        if (!Open(kRead | kWrite))
            throw FileNotOpen();
        opened = true;
    }
    // No block is visited: the lists are emptied by resetting their ends, and everything past the
    // file header is then cut off.
    fHeader.recordCount = 0;
    fHeader.freeCount = 0;
    fHeader.firstRecord = fHeader.lastRecord = kNone;
    fHeader.firstFree = fHeader.lastFree = kNone;
    fHeader.nameTable = fHeader.index = kNone;
    fHeader.flags = 0;
    short rc = WriteFileHeader();
    if (rc == kZFNoErr)
        rc = SetEOF(kHeaderSize);
    if (rc != kZFNoErr)
        throw FileError(rc);
    SetPosition(kHeaderSize);
    fIndex.Clear();
    if (opened)
        Close();
}

void ZFDataFile::Compact() {}

void ZFDataFile::ClearName(unsigned long) {}
