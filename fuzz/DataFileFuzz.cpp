// Feeds arbitrary bytes to the record-file reader (mapped and plain) and to the
// signature-trailer check, which both read packages from untrusted sources.
#include "ZFCertificate.h"
#include "ZFDataFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The file is made on the first call and its path kept for the process, so each input overwrites
// the same file.
const std::string& ScratchPath() {
    static std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessellar-fuzz-XXXXXX");
        // mkstemp replaces the X's in place, so pattern then holds the real path; only the name is
        // needed, hence the close.
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            abort();
        close(fd);
        return pattern;
    }();
    return path;
}

void Exercise(ZFDataFile& file) {
    file.CheckLayout();
    ZFBuffer data;
    unsigned long length = 0;
    int steps = 0;
    // The step cap ends the walk even if damaged records lead the iterator round in a loop.
    for (auto it = file.Begin(); it != file.End() && steps < 100000; ++it, ++steps) {
        const ZFDataFile::Record& record = *it;
        record.GetData(data);
        if (file.IsMapped()) {
            const void* p = record.GetMappedRecordPtr(length);
            if (p && length) // touch the first and last byte handed out
                (void)(static_cast<const volatile char*>(p)[0] +
                       static_cast<const volatile char*>(p)[length - 1]);
        }
        // Looks the record up again by the name just read; the empty name is tried below instead.
        if (!record.GetName().empty()) {
            file.GetRecord(record.GetName(), data);
            if (file.IsMapped())
                file.GetMappedRecordPtr(record.GetName(), length);
        }
    }
    for (const char* name : {"Contents/Info.txt", "contents/widget.zep", "", "a"})
        file.GetRecord(name, data);
    // The last offset sits just under the 32-bit limit: adding 2 would wrap to 0 in 32-bit
    // arithmetic.
    for (unsigned long offset : {0ul, 1ul, 7ul, 64ul, 0xFFFFFFFEul})
        file.GetName(offset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string& path = ScratchPath();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size)
        fwrite(bytes, 1, size, f);
    // Closing flushes the buffered bytes before the readers open the file by path.
    fclose(f);

    for (short mode : {short(ZFDataFile::kMapped), short(ZFDataFile::kRead)}) {
        ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, ZFString(path.c_str()));
        if (file.Open(mode))
            Exercise(file);
    }
    // The signature check runs even when neither mode could open the file.
    ZFString signer;
    unsigned long trust = 0;
    ZFFileSigner::Verify(ZFString(path.c_str()), signer, trust);
    return 0;
}
