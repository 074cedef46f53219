// ZFWidgetFile: a widget package on disk, in any of its three forms (a bundle
// folder with one ".zep" description, the same bundle as a zip archive, or a
// flattened record file of type "wdgt"). It opens the package, reads the
// description and any other file of it by a package-relative path, and answers
// what the security check, the widget lists and the catalogue ask of a package:
// its digests, its modification date, whether the maker signed it, and its
// metadata (name, version, author, ...).
//
// One object may be used by the main thread and by the catalogue's worker at
// once. Two locks guard it: the package lock (the object lock of
// TSRetainable) for the open state, the paths and the caches, and the metadata
// lock for the metadata record. When both are held the metadata lock is always
// taken first. Package-relative paths never leave the package: absolute names,
// ".." components and links that lead outside are refused.
#pragma once

#include "ZFBuffer.h"
#include "ZFLogger.h"
#include "ZFMutex.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <memory>
#include <vector>

class ZFDataFile;
class ZFXMLNode;

class ZFWidgetFile : public ZRK::TSRetainable {
public:
    // The form found by opening.
    enum EFileType {
        kFileTypeUnknown = 0,     // not opened yet
        kFileTypeDescription = 1, // a ".zep" file outside "<name>.widget/Contents"
        kFileTypeFolder = 2,      // a bundle folder, or a zip archive once unpacked
        kFileTypeFlat = 3,        // a flattened package
    };

    // Results of Open.
    enum OpenResult {
        kOpenOK = 0,
        kOpenNotFound = 1,      // nothing exists at the widget path
        kOpenNoDescription = 2, // no (or more than one) description file
        kOpenNoUnzipFolder = 3, // a zip archive, but no unzip folder is set
        kOpenBadArchive = 5,    // not a zip archive, or one holding refused entries
        kOpenEmptyArchive = 6,  // the archive holds neither a ".zep" nor a ".widget"
    };

    // One maker web service the widget declares.
    struct WebAPI {
        ZFString host;
        ZFString name;
    };

    // What the package says about itself, from "widget.xml" or the ".zep" root.
    struct Metadata {
        ZFString name;
        ZFString version;
        ZFString author;
        ZFString company;
        ZFString securityImage;
        ZFString dockImage;
        ZFString identifier;
        ZFString minVersion;
        ZFString platformOS;
        ZFString copyright;
        std::vector<WebAPI> apis;
        void clear();
    };

    // Removes every double quote from the text; a ".zep" path inside
    // "<name>.widget/Contents" names the bundle folder. Touches nothing on disk.
    explicit ZFWidgetFile(const ZFString& path);
    ~ZFWidgetFile() override;
    static ZRK::SmartPtr<ZFWidgetFile> Make(const ZFString& path);

    // Where log lines go; none (the default) drops them.
    void SetLogger(const ZRK::SmartPtr<ZFLogger>& logger);
    ZRK::SmartPtr<ZFLogger> GetLogger() const;

    bool Exists() const;
    ZFPath GetWidgetPath() const;
    ZFPath GetZepFilePath() const;
    // The leaf name of the description file or record, known once it is read.
    ZFString GetZepFileName() const;
    bool IsOpen() const;
    EFileType GetFileType() const;
    bool WasUnzipped() const;

    // One of OpenResult. Open/Close pairs nest; only an Open from a closed
    // state examines the disk (and unpacks a zip archive again).
    int Open();
    void Close();

    // The process-wide folder zip packages are unpacked into; set once at start.
    static void SetUnzipDirectory(const ZFPath& path);
    // True when the path names a folder or a regular file (links followed):
    // the only things a package can be. Anything else (a FIFO, a device)
    // could block the open that reads it.
    static bool IsFolderOrRegularFile(const ZFPath& path);
    static ZFPath GetUnzipDirectory();

    // The description text. Records the encoding the text was read in for this
    // package, the hint for its other text files.
    bool LoadZepFile(ZFString& text);
    // The encoding of the description as last read (kZepEncodingNone before).
    unsigned GetZepFileEncoding() const;
    // A text file of the package; an empty charset detects the encoding with the
    // description's as the hint. False for paths that would leave the package.
    bool LoadTextFile(const ZFString& path, const ZFString& charset, ZFString& text) const;
    // The bytes of a file of the package; false for paths that would leave it.
    bool LoadBinaryFile(const ZFString& path, ZFBuffer& data) const;
    // The base folder joined with the path ("./" dropped); empty for a
    // flattened package or before the first successful open.
    ZFPath FullPathFor(const ZFPath& path);

    // MD5 (32 lower-case hex digits) of the description file for a folder, of
    // the whole file otherwise; cached once computed, empty when unreadable.
    ZFString GetMD5() const;
    // SHA-256 (64 lower-case hex digits) over every file of the package, in
    // byte order of their paths below the bundle's Contents folder (the
    // package itself when it has none), so a folder, its zip archive and its
    // flattened form give one digest: for each, the path, a 0 byte,
    // the length as 8 bytes big-endian, then the bytes. A folder's files are the
    // regular files below it; a symbolic link there counts with a 1 byte in
    // place of the 0 and its target text as the bytes (links are not followed).
    // A zip archive's files are its entries, a flattened package's its records.
    // Cached; empty when unreadable.
    ZFString GetSHA256() const;
    // The newest modification time of the file, or of anything inside the folder.
    int GetModDate() const;
    // Whether the package carries a valid signature of the maker's own
    // certificate; decided once.
    bool IsPelmoSigned();

    // ---- metadata
    void LoadMetaDataIfNecessary() const;
    bool LoadMetaDataXML() const;
    void AddZepFileMetadata(ZRK::SmartPtr<ZFXMLNode> node) const;
    void DetermineWidgetName() const;
    void FlushMetadata();
    ZFString GetWidgetName(bool load) const;
    ZFString GetID() const;
    ZFString GetVersion() const;
    ZFString GetAuthor() const;
    ZFString GetCompany() const;
    ZFString GetCopyright() const;
    ZFString GetMinVersion() const;
    ZFString GetPlatformOS() const;
    ZFString GetSecurityImagePath() const;
    // The dock image path (for the engine's widget object).
    ZFString GetDockImagePath() const;
    std::vector<WebAPI> GetUnfilteredPelmoAPIs() const;
    bool HasMetadataFile();

protected:
    // The bytes of the record of that name (record names compare without
    // regard to case) of an open flattened package; a protected package
    // serves them only when allowProtected is true. False for any other form.
    bool ReadFlatRecord(const ZFString& name, bool allowProtected, ZFBuffer& data) const;
    // The folder that package-relative paths resolve against; empty for a
    // flattened package or before the first successful open.
    ZFString GetBasePath() const;

private:
    int OpenLocked();
    void CloseLocked();
    // Finds the description from `path`; empty when there is none.
    ZFPath DetermineZepFilePath(const ZFPath& path, ZFPath& base, EFileType& form) const;
    bool LocateZepFileInPackage(const ZFPath& package, ZFPath& found) const;
    int TryUnzipWidget(const ZFPath& archive, ZFPath& found);
    // The bytes of a package-relative file; the package lock guards the record file.
    bool ReadPackageFile(const ZFString& path, ZFBuffer& data) const;
    ZFString ComputeSHA256() const;
    void LogError(const ZFString& text) const;
    void LogMessage(const ZFString& text) const;
    ZFMutex& PackageLock() const { return const_cast<ZFMutex&>(fObjectLock); }

    ZRK::SmartPtr<ZFLogger> fLogger;
    std::unique_ptr<ZFDataFile> fDataFile;
    ZFString fZepFileName;
    ZFPath fZepFilePath;
    ZFPath fWidgetPath;
    ZFString fBasePath;
    EFileType fFileType = kFileTypeUnknown;
    unsigned fZepEncoding;

    mutable Metadata fMetadata;
    mutable bool fMetadataLoaded = false;
    mutable bool fHasMetadataFile = false;
    mutable ZFMutex fMetadataLock;

    mutable ZFString fMD5;
    mutable ZFString fSHA256;
    bool fUnzipped = false;
    int32_t fSignatureState = 2; // 2 undecided, 1 maker-signed, 0 not
    uint32_t fOpenCount = 0;
};
