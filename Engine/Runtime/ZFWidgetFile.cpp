// Opening and reading widget packages. The metadata half of the class is in
// ZFWidgetFileMetadata.cpp, the digests in ZFWidgetFileDigest.cpp.
#include "ZFWidgetFile.h"

#include "ZFDataFile.h"
#include "ZFCertificate.h"
#include "ZFFileUtils.h"
#include "ZFZipUtils.h"
#include "ZepPackagePaths.h"
#include "ZepTextEncoding.h"

#include <unzip.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Created on first use and never destroyed, so the path can be used at any point of static
// construction or teardown.
ZFPath& UnzipPath() {
    static ZFPath* sPath = new ZFPath();
    return *sPath;
}

// Whether every entry of the archive may be unpacked: no absolute or ".."
// names and no symbolic links. False also when it is no zip archive at all.
bool ArchiveEntriesAreSafe(const ZFPath& archive, bool& isArchive) {
    // Tells the caller's two failures apart: it stays false when the file can't be opened as a
    // zip, and is true when an entry is the reason for refusal.
    isArchive = false;
    unzFile zip = unzOpen64(archive.native_string().c_str());
    if (!zip)
        return false;
    isArchive = true;
    bool safe = true;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && safe;
         status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        // One byte more than PATH_MAX leaves room for the terminator of the longest accepted name.
        // A longer name would arrive cut short and could not be judged, so it makes the archive
        // unsafe.
        char name[PATH_MAX + 1];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            info.size_filename > PATH_MAX) {
            safe = false;
            break;
        }
        if (!ZFZipUtils::IsSafeEntryName(name, info.size_filename))
            safe = false;
        // Made on a Unix host: the high half of the external attributes is the mode.
        if ((info.version >> 8) == 3 && S_ISLNK(info.external_fa >> 16))
            safe = false;
    }
    unzClose(zip);
    return safe;
}

} // namespace

void ZFWidgetFile::Metadata::clear() {
    name.clear();
    version.clear();
    author.clear();
    company.clear();
    securityImage.clear();
    dockImage.clear();
    identifier.clear();
    minVersion.clear();
    platformOS.clear();
    copyright.clear();
    apis.clear();
}

// Strips double quotes from the path, then lets a description inside a package stand for the
// package: "/w/Clock.widget/Contents/Clock.zep" becomes "/w/Clock.widget". A .zep file anywhere
// else keeps its own path and is later opened as a lone description.
ZFWidgetFile::ZFWidgetFile(const ZFString& path) : fZepEncoding(kZepEncodingNone) {
    ZFString text(path);
    text.replace(ZFString("\""), ZFString());
    fWidgetPath = ZFPath(text);
    if (fWidgetPath.has_extension("zep")) {
        ZFPath contents = fWidgetPath.branch_path();
        if (contents.leaf() == "Contents" && contents.branch_path().has_extension("widget"))
            fWidgetPath = contents.branch_path();
    }
}

// Closes the flat file whatever the open count, so an object dropped without its last Close does
// not keep the file open.
ZFWidgetFile::~ZFWidgetFile() {
    if (fDataFile)
        fDataFile->Close();
}

ZRK::SmartPtr<ZFWidgetFile> ZFWidgetFile::Make(const ZFString& path) {
    return ZRK::SmartPtr<ZFWidgetFile>(new ZFWidgetFile(path));
}

void ZFWidgetFile::SetLogger(const ZRK::SmartPtr<ZFLogger>& logger) {
    PackageLock().Lock();
    fLogger = logger;
    PackageLock().Unlock();
}

// The copy is taken under the lock, so the caller's reference keeps the logger alive even if
// SetLogger replaces it afterwards.
ZRK::SmartPtr<ZFLogger> ZFWidgetFile::GetLogger() const {
    PackageLock().Lock();
    ZRK::SmartPtr<ZFLogger> logger = fLogger;
    PackageLock().Unlock();
    return logger;
}

// Does not take the package lock, because OpenLocked and the functions below it log while already
// holding it. Without a logger the text is dropped.
void ZFWidgetFile::LogError(const ZFString& text) const {
    if (fLogger)
        fLogger->LogError("%s", text.c_str());
}

void ZFWidgetFile::LogMessage(const ZFString& text) const {
    if (fLogger)
        fLogger->LogMessage("%s", text.c_str());
}

bool ZFWidgetFile::Exists() const {
    return ZFFileUtils::Exists(fWidgetPath);
}

ZFPath ZFWidgetFile::GetWidgetPath() const {
    return fWidgetPath;
}

ZFPath ZFWidgetFile::GetZepFilePath() const {
    PackageLock().Lock();
    ZFPath path = fZepFilePath;
    PackageLock().Unlock();
    return path;
}

ZFString ZFWidgetFile::GetZepFileName() const {
    PackageLock().Lock();
    ZFString name = fZepFileName;
    PackageLock().Unlock();
    return name;
}

bool ZFWidgetFile::IsOpen() const {
    PackageLock().Lock();
    bool open = fOpenCount > 0;
    PackageLock().Unlock();
    return open;
}

ZFWidgetFile::EFileType ZFWidgetFile::GetFileType() const {
    PackageLock().Lock();
    EFileType type = fFileType;
    PackageLock().Unlock();
    return type;
}

bool ZFWidgetFile::WasUnzipped() const {
    PackageLock().Lock();
    bool unzipped = fUnzipped;
    PackageLock().Unlock();
    return unzipped;
}

// This has a meaningful value only after LoadZepFile has read the description; until then it is
// the constructor's kZepEncodingNone.
unsigned ZFWidgetFile::GetZepFileEncoding() const {
    PackageLock().Lock();
    unsigned encoding = fZepEncoding;
    PackageLock().Unlock();
    return encoding;
}

// The folder is shared by all ZFWidgetFile objects and is looked up at each unpacking. While it is
// empty, zipped widgets fail to open with kOpenNoUnzipFolder.
void ZFWidgetFile::SetUnzipDirectory(const ZFPath& path) {
    UnzipPath() = path;
}

ZFPath ZFWidgetFile::GetUnzipDirectory() {
    return UnzipPath();
}

bool ZFWidgetFile::IsFolderOrRegularFile(const ZFPath& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder or regular file passes, while pipes,
    // devices, sockets and dangling links do not.
    if (path.native_string().empty() || stat(path.native_string().c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

int ZFWidgetFile::Open() {
    PackageLock().Lock();
    int result = OpenLocked();
    PackageLock().Unlock();
    return result;
}

void ZFWidgetFile::Close() {
    PackageLock().Lock();
    CloseLocked();
    PackageLock().Unlock();
}

// The caller must hold the package lock. Opens are counted: the first does the work, later ones
// only raise the count, and each success needs its own Close. A failure leaves the count at zero,
// so the next Open tries everything again.
int ZFWidgetFile::OpenLocked() {
    if (fOpenCount > 0) {
        ++fOpenCount;
        return kOpenOK;
    }
    if (!ZFFileUtils::Exists(fWidgetPath) || !IsFolderOrRegularFile(fWidgetPath))
        return kOpenNotFound;

    // The path searched for a description: the widget path itself, or what was found in the
    // unpacked copy when the widget is a zip file.
    ZFPath examine = fWidgetPath;
    if (fWidgetPath.has_extension("zep")) {
        fFileType = kFileTypeDescription;
    } else {
        fFileType = kFileTypeFolder;
        if (!ZFFileUtils::IsDirectory(fWidgetPath)) {
            unsigned long typeCode = ZFDataFile::kFlatPackageTypeCode;
            // A regular file without the .zep extension is tried as a flat package first and as a
            // zip archive second. The data file stays in a local pointer until it opens, so
            // fDataFile never receives one that failed; an exception counts as "not flat".
            auto file = std::make_unique<ZFDataFile>(typeCode, fWidgetPath.native_string());
            bool opened = false;
            try {
                opened = file->Open(ZFDataFile::kMapped);
            } catch (...) {
                opened = false;
            }
            if (opened) {
                fDataFile = std::move(file);
                fFileType = kFileTypeFlat;
            } else {
                // Lets go of the failed data file before the same path is read again as a zip
                // archive.
                file.reset();
                ZFPath found;
                int result = TryUnzipWidget(fWidgetPath, found);
                if (result != kOpenOK)
                    return result;
                fUnzipped = true;
                examine = found;
            }
        }
    }

    // A flat package has no description path or base folder on disk. LoadZepFile and
    // ReadPackageFile find its contents by record name instead.
    if (fFileType == kFileTypeFlat) {
        fOpenCount = 1;
        return kOpenOK;
    }
    ZFPath base;
    // This may also correct fFileType. A zip starts as a folder type, but if the unpacked .zep
    // lies outside a .widget's Contents folder, the type becomes kFileTypeDescription.
    ZFPath zep = DetermineZepFilePath(examine, base, fFileType);
    if (zep.native_string().empty())
        return kOpenNoDescription;
    fZepFilePath = zep;
    // The folder that holds the description is the root against which ReadPackageFile and
    // FullPathFor resolve paths.
    fBasePath = base.native_string();
    fOpenCount = 1;
    return kOpenOK;
}

// The caller must hold the package lock. Surplus calls are ignored, and only the last matching one
// releases the flat file. The type, the paths and any unpacked copy stay, so files of a folder
// package can still be read after closing.
void ZFWidgetFile::CloseLocked() {
    if (fOpenCount == 0)
        return;
    if (--fOpenCount == 0 && fFileType == kFileTypeFlat && fDataFile) {
        fDataFile->Close();
        fDataFile.reset();
    }
}

// Returns an empty path when no description is found, and then leaves base and form untouched. A
// .zep path is taken as it is, without a look at the disk; a .widget folder is searched.
ZFPath ZFWidgetFile::DetermineZepFilePath(const ZFPath& path, ZFPath& base, EFileType& form) const {
    if (path.has_extension("zep")) {
        base = path.branch_path();
        form = kFileTypeDescription;
        if (base.leaf() == "Contents" && base.branch_path().has_extension("widget"))
            form = kFileTypeFolder;
        return path;
    }
    if (path.has_extension("widget") && ZFFileUtils::IsDirectory(path)) {
        ZFPath found;
        if (LocateZepFileInPackage(path, found)) {
            form = kFileTypeFolder;
            base = found.branch_path();
            return found;
        }
    }
    return ZFPath();
}

// Requires exactly one .zep in Contents. With two, such as a.zep and b.zep, nothing says which is
// the description, so the package is refused just as with none.
bool ZFWidgetFile::LocateZepFileInPackage(const ZFPath& package, ZFPath& found) const {
    std::vector<ZFPath> items;
    unsigned long count =
        ZFFileUtils::GetFolderContents(package / ZFPath(ZFString("Contents")), "*.zep", items);
    if (count == 0) {
        LogError(ZFString().format("Couldn't find a .zep file at path: %s",
                                   package.native_string().c_str()));
        return false;
    }
    if (count > 1) {
        LogError(ZFString().format("Found more than one .zep file at path: %s",
                                   package.native_string().c_str()));
        return false;
    }
    found = items[0];
    return true;
}

// Unpacks the archive into its own folder and sets found to a .zep, or failing that to a .widget,
// which OpenLocked then passes to DetermineZepFilePath. Called with the package lock held.
int ZFWidgetFile::TryUnzipWidget(const ZFPath& archive, ZFPath& found) {
    ZFPath unzipFolder = UnzipPath();
    if (unzipFolder.native_string().empty())
        return kOpenNoUnzipFolder;
    if (!ZFFileUtils::IsDirectory(unzipFolder))
        ZFFileUtils::CreateDirectory(unzipFolder);

    // Packages of the same file name from different folders must not share a
    // destination, so each archive path gets a folder of its own.
    ZFPath destination =
        unzipFolder / ZFPath(ZepPackageFolderKey(archive)) / ZFPath(archive.leaf());
    LogMessage(ZFString().format("Widget is a ZIP file (%s). Unzipping...",
                                 archive.native_string().c_str()));
    // Unpacking over an earlier copy would leave behind files that the present archive no longer
    // has, and the search below could pick one of them up.
    if (ZFFileUtils::Exists(destination))
        ZFFileUtils::DeletePath(destination);

    bool isArchive = false;
    // All entries are checked before the first is written, so a refused archive leaves nothing
    // unpacked.
    if (!ArchiveEntriesAreSafe(archive, isArchive)) {
        if (isArchive)
            LogError(ZFString().format("Refused ZIP file with unsafe entries: %s",
                                       archive.native_string().c_str()));
        return kOpenBadArchive;
    }
    if (!ZFZipUtils::Unzip(archive, destination)) {
        // Removes a half-unpacked copy.
        ZFFileUtils::DeletePath(destination);
        return kOpenBadArchive;
    }
    if (ZFFileUtils::LocateFirstFileMatching(destination, "*.zep", found))
        return kOpenOK;
    if (ZFFileUtils::LocateFirstFileMatching(destination, "*.widget", found))
        return kOpenOK;
    return kOpenEmptyArchive;
}

// Reads the description's text and, on the way, records its file name and encoding for the
// getters. The caller's text changes only on success. Call Open first, since that sets the type
// and path used here.
bool ZFWidgetFile::LoadZepFile(ZFString& text) {
    // The state is copied under the lock so that the slower disk read below can run without it.
    PackageLock().Lock();
    EFileType form = fFileType;
    ZFPath zepPath = fZepFilePath;
    bool flatOpen = form == kFileTypeFlat && fDataFile != nullptr;
    PackageLock().Unlock();

    if (form != kFileTypeFlat) {
        unsigned encoding = kZepEncodingNone;
        ZFString read;
        // A pipe or device named like a description would block the reader.
        struct stat st;
        if (zepPath.native_string().empty() || stat(zepPath.native_string().c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || !ZFFileUtils::ReadTextFile(zepPath, encoding, read)) {
            LogError(ZFString().format("Failed to load .zep file from path: \"%s\"",
                                       zepPath.native_string().c_str()));
            return false;
        }
        PackageLock().Lock();
        // LoadTextFile decodes files without a charset of their own by this encoding, so the
        // description should be loaded before them.
        fZepEncoding = encoding;
        fZepFileName = zepPath.leaf();
        PackageLock().Unlock();
        text = read;
        return true;
    }

    if (!flatOpen) {
        LogError("Main .zep file empty or not present");
        return false;
    }
    bool found = false;
    ZFString result;
    // The flat case holds the lock for the whole read, because mapped bytes belong to fDataFile
    // and a Close on another thread would release them. For the same reason fDataFile is tested
    // again: the lock was free since flatOpen was set.
    PackageLock().Lock();
    try {
        if (fDataFile) {
            for (ZFDataFile::Iterator it = fDataFile->Begin(); it != fDataFile->End(); ++it) {
                const ZFString& name = it->GetName();
                // The first record ending in ".zep" is used and later ones are ignored, unlike a
                // folder package, where a second one is an error.
                if (!name.ends_with(ZFString(".zep")))
                    continue;
                fZepFileName = ZFPath(name).leaf();
                ZFBuffer data;
                if (fDataFile->IsProtected()) {
                    if (!it->GetData(data))
                        throw ZFDataFile::EndOfFile();
                    result.set(data.GetBytes(), data.GetLength());
                } else {
                    unsigned long length = 0;
                    const void* bytes = it->GetMappedRecordPtr(length);
                    // A null pointer with length 0 is an empty record and is reported as such
                    // further down; null with a length of, say, 12 is a failed read.
                    if (!bytes && length != 0)
                        throw ZFDataFile::EndOfFile();
                    result.set(static_cast<const char*>(bytes), length);
                }
                // Only a protected package fixes the encoding as UTF-8; otherwise fZepEncoding
                // keeps the value it had.
                if (fDataFile->IsProtected())
                    fZepEncoding = kZepEncodingUTF8;
                found = true;
                break;
            }
        }
    } catch (...) {
        // The lock is taken by hand, so each way out must release it. Any exception ends here,
        // including the EndOfFile thrown above for an unreadable record, and gives the same
        // message.
        PackageLock().Unlock();
        LogError("Zep file is wrong encoding");
        return false;
    }
    PackageLock().Unlock();
    if (!found || result.empty()) {
        LogError("Main .zep file empty or not present");
        return false;
    }
    text = result;
    return true;
}

// Shared by the text and binary loaders. The path is first made relative to the package; it then
// serves as a record name in a flat package or is resolved inside the base folder. It does not
// test the open count, but fails for a flat package once its data file is gone.
bool ZFWidgetFile::ReadPackageFile(const ZFString& path, ZFBuffer& data) const {
    ZFString relative;
    if (!ZepMakePackageRelative(path, relative))
        return false;

    PackageLock().Lock();
    EFileType form = fFileType;
    ZFString base = fBasePath;
    bool ok = false;
    if (form == kFileTypeFlat) {
        try {
            if (fDataFile) {
                if (fDataFile->IsProtected()) {
                    ok = fDataFile->GetRecord(relative, data);
                } else {
                    unsigned long length = 0;
                    const void* bytes = fDataFile->GetMappedRecordPtr(relative, length);
                    // No pointer and length 0 can mean an empty record or a missing one, and
                    // FindRecord tells them apart: an empty file is read successfully with no
                    // bytes.
                    if (bytes ||
                        (length == 0 && fDataFile->FindRecord(relative) != ZFDataFile::kNone)) {
                        // The bytes are copied while the lock is held, because the mapping may go
                        // away once another thread can close the package.
                        data.Assign(static_cast<const char*>(bytes), length);
                        ok = true;
                    }
                }
            }
        } catch (...) {
            ok = false;
        }
        PackageLock().Unlock();
        return ok;
    }
    // From here only local copies are used, so the disk is read without blocking other users of
    // the package lock.
    PackageLock().Unlock();

    // The base is empty until a package with files on disk has been opened successfully.
    if (base.empty())
        return false;
    ZFString full;
    if (!ZepResolveInsideFolder(base, relative, full))
        return false;
    return ZepReadBinaryFile(full, data);
}

bool ZFWidgetFile::LoadTextFile(const ZFString& path, const ZFString& charset,
                                ZFString& text) const {
    ZFBuffer data;
    if (!ReadPackageFile(path, data))
        return false;
    try {
        // Without a charset the file is taken to be in the description's encoding. An explicit
        // charset overrides that, and a decoding error in either case makes the load fail instead
        // of throwing.
        if (charset.empty()) {
            unsigned encoding = GetZepFileEncoding();
            text = ZepHandleCharacterEncodings(data, encoding);
        } else {
            text = ZepDecodeUsingCharset(data, charset);
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool ZFWidgetFile::LoadBinaryFile(const ZFString& path, ZFBuffer& data) const {
    return ReadPackageFile(path, data);
}

// Only joins names and does not ask whether the file exists. With the base
// "/w/Clock.widget/Contents", "./a.png" gives "/w/Clock.widget/Contents/a.png"; one leading "./"
// is dropped. A flat package has no base, so the result is empty.
ZFPath ZFWidgetFile::FullPathFor(const ZFPath& path) {
    PackageLock().Lock();
    ZFString base = fBasePath;
    PackageLock().Unlock();
    if (base.empty())
        return ZFPath();
    ZFString text = path.portable_string();
    if (text.starts_with(ZFString("./")))
        text.erase(0, 2);
    return ZFPath(base) / ZFPath(text);
}

// For a folder this is the digest of the description alone, so changes to its other files don't
// show; for a single file it covers that file. The value is computed once and kept, while an empty
// result is tried again on the next call.
ZFString ZFWidgetFile::GetMD5() const {
    PackageLock().Lock();
    if (fMD5.empty()) {
        ZFPath target = fWidgetPath;
        if (ZFFileUtils::IsDirectory(fWidgetPath)) {
            target = fZepFilePath;
            if (target.native_string().empty()) {
                // Local variables take the outputs, so asking for a digest before Open does not
                // alter the object's base folder or type.
                ZFPath base;
                EFileType form = fFileType;
                target = DetermineZepFilePath(fWidgetPath, base, form);
            }
        }
        if (!target.native_string().empty())
            fMD5 = ZFFileUtils::GetMD5ForFile(target);
    }
    ZFString md5 = fMD5;
    PackageLock().Unlock();
    return md5;
}

// Computed once under the package lock and then kept. After an exception the field is empty again,
// so this call returns an empty string and the next one retries.
ZFString ZFWidgetFile::GetSHA256() const {
    PackageLock().Lock();
    if (fSHA256.empty()) {
        // Running out of memory here must not leave the package lock held.
        try {
            fSHA256 = ComputeSHA256();
        } catch (...) {
            fSHA256.clear();
        }
    }
    ZFString digest = fSHA256;
    PackageLock().Unlock();
    return digest;
}

// Looks at the widget path itself, so for a zipped widget the archive counts and not its unpacked
// copy.
int ZFWidgetFile::GetModDate() const {
    return ZepNewestModificationTime(fWidgetPath.native_string());
}

// The state is 2 until the first call, then 1 for yes or 0 for no, so the file is verified once
// per object. Both a valid signature and a trust value with all 32 bits set are needed: a signed
// file with trust 0x1 gives 0.
bool ZFWidgetFile::IsPelmoSigned() {
    PackageLock().Lock();
    if (fSignatureState == 2) {
        ZFString signer;
        unsigned long trust = 0;
        // Starts as a failure, so a folder, which is not passed to Verify, ends as not signed.
        int result = ZFFileSigner::kCannotRead;
        if (ZFFileUtils::IsFile(fWidgetPath)) {
            try {
                result = ZFFileSigner::Verify(fWidgetPath.native_string(), signer, trust);
            } catch (...) {
                result = ZFFileSigner::kCannotRead;
            }
        }
        // The maker's own signing certificates hold every trust bit.
        fSignatureState = (result == ZFFileSigner::kSigned && trust == 0xFFFFFFFFul) ? 1 : 0;
    }
    bool signedByMaker = fSignatureState == 1;
    PackageLock().Unlock();
    return signedByMaker;
}

// Reads one record by its exact name, without the path clean-up of ReadPackageFile. It fails
// unless a flat package is open; with allowProtected false, it also fails for a protected package
// even if the record exists.
bool ZFWidgetFile::ReadFlatRecord(const ZFString& name, bool allowProtected, ZFBuffer& data) const {
    PackageLock().Lock();
    bool ok = false;
    try {
        if (fFileType == kFileTypeFlat && fDataFile && fDataFile->IsOpen()) {
            if (fDataFile->IsProtected()) {
                ok = allowProtected && fDataFile->GetRecord(name, data);
            } else {
                unsigned long length = 0;
                const void* bytes = fDataFile->GetMappedRecordPtr(name, length);
                if (bytes || (length == 0 && fDataFile->FindRecord(name) != ZFDataFile::kNone)) {
                    // Copied before the lock is released, since the pointer is valid only while
                    // the data file stays open.
                    data.Assign(static_cast<const char*>(bytes), length);
                    ok = true;
                }
            }
        }
    } catch (...) {
        ok = false;
    }
    PackageLock().Unlock();
    return ok;
}

// Empty for flat packages and before the first successful open; closing does not clear it.
ZFString ZFWidgetFile::GetBasePath() const {
    PackageLock().Lock();
    ZFString base = fBasePath;
    PackageLock().Unlock();
    return base;
}
