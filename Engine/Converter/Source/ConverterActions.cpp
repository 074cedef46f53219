#include "ConverterActions.h"

#include "ConverterPlatform.h"
#include "ConverterText.h"
#include "ZFFile.h"
#include "ZFFileUtils.h"
#include "ZFXMLParser.h"
#include "ZepInterruptCleanup.h"
#include "ZepUnicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const char kMetadataRecord[] = "__METADATA__";

// Whether a record name, taken as a path below the bundle's Contents folder,
// stays inside it: not absolute, and no ".." component with either slash.
bool NameStaysInside(const std::string& s) {
    if (!s.empty() && (s[0] == '/' || s[0] == '\\'))
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/' || s[i] == '\\') {
            if (i - start == 2 && s.compare(start, 2, "..") == 0)
                return false;
            start = i + 1;
        }
    }
    return true;
}

// The record name with empty and "." components left out ("a/./b" and
// "a//b" name "a/b"); empty when nothing is left.
std::string NormalName(const std::string& name) {
    std::string result;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const size_t length = end - start;
        if (length > 0 && !(length == 1 && name[start] == '.')) {
            if (!result.empty())
                result += '/';
            result.append(name, start, length);
        }
        start = end + 1;
    }
    return result;
}

// Whether the bytes are UTF-8 text that this system can hold as a name.
bool IsText(const std::string& bytes) {
    if (bytes.find('\0') != std::string::npos)
        return false;
    try {
        ZFString text(bytes.c_str());
        return true;
    } catch (const ZFString::InvalidEncoding&) {
        return false;
    }
}

// A name as it may be shown on a terminal: control characters (C0, DEL and
// C1) and bytes that are not UTF-8 become \xNN escapes, so that a hostile
// name cannot move the cursor, clear the screen or hide what it is.
std::string Shown(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    auto escape = [&](unsigned char c) {
        char text[5];
        snprintf(text, sizeof text, "\\x%02X", c);
        out += text;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c < 0x20 || c == 0x7F) {
            escape(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, else 0.
        size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        bool ok = length > 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; ++k)
            ok = (bytes[i + k] & 0xC0) == 0x80;
        if (ok && length == 3) {
            const unsigned char d = bytes[i + 1];
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        } else if (ok && length == 4) {
            const unsigned char d = bytes[i + 1];
            ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        const bool c1 = ok && c == 0xC2 && bytes[i + 1] < 0xA0;
        if (!ok || c1) {
            for (size_t k = 0; k < (c1 ? 2 : 1); ++k)
                escape(bytes[i + k]);
            i += c1 ? 2 : 1;
            continue;
        }
        out.append(name, i, length);
        i += length;
    }
    return out;
}

std::string Shown(const ZFString& name) {
    return Shown(std::string(name.c_str(), name.size()));
}

void WarnSkipped(const std::string& name, const char* reason) {
    fprintf(stderr, "Warning: skipped '%s': %s\n", Shown(name).c_str(), reason);
}

// The folder a path lies in; a bare name lies in the current folder.
ZFPath ParentFolder(const ZFPath& path) {
    ZFPath parent = path.branch_path();
    if (parent.native_string().empty())
        return ZFPath(ZFString("."));
    return parent;
}

// A new, empty folder inside `folder`, its name made from `prefix` and six
// random characters. Empty when it cannot be made.
ZFPath MakeTempFolder(const ZFPath& folder, const ZFString& prefix) {
    const std::string made =
        ConverterMakeTempFolder(folder.native_string().c_str(), prefix.c_str());
    if (made.empty())
        return ZFPath();
    return ZFPath(ZFString(made.c_str()));
}

// Closes a record file that may be left half written; an error while writing
// its tables is of no interest any more.
void CloseQuietly(ZFDataFile& file) {
    try {
        file.Close();
    } catch (...) {
    }
}

// The text with the encoding its XML declaration names, if any, changed to
// UTF-8: the description is stored as UTF-8 whatever it was read from, and
// a reader that believed an old declaration would decode it wrongly.
ZFString DeclareUTF8(const ZFString& text) {
    const std::string s(text.c_str(), text.size());
    if (s.compare(0, 5, "<?xml") != 0)
        return text;
    const size_t end = s.find("?>");
    if (end == std::string::npos)
        return text;
    size_t at = s.find("encoding", 5);
    if (at == std::string::npos || at > end)
        return text;
    at += 8;
    while (at < end && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n'))
        ++at;
    if (at >= end || s[at] != '=')
        return text;
    ++at;
    while (at < end && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n'))
        ++at;
    if (at >= end || (s[at] != '"' && s[at] != '\''))
        return text;
    const size_t close = s.find(s[at], at + 1);
    if (close == std::string::npos || close > end)
        return text;
    const std::string value = s.substr(at + 1, close - at - 1);
    if (ZFString(value.c_str()).compare(ZFString("utf-8"), ZFString::kCaseInsensitive) == 0)
        return text;
    const std::string fixed = s.substr(0, at + 1) + "utf-8" + s.substr(close);
    return ZFString(fixed.c_str(), static_cast<unsigned long>(fixed.size()));
}

// Raised by a data source that cannot deliver a file's bytes.
struct ReadFailure {};

// Whether the name holds a backslash. It is an ordinary character in a file
// name here but separates folders on Windows, so one package would unpack
// into different trees; such names are left out by flattening and
// unflattening alike, in every build.
bool HasBackslash(const std::string& name) {
    return name.find('\\') != std::string::npos;
}

const char kBackslashReason[] = "a backslash separates folders on some systems";

bool HasZepExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos &&
           ZFString(name.c_str() + dot + 1).compare(ZFString("zep"), ZFString::kCaseInsensitive) ==
               0;
}

// Adds the files below a bundle's Contents folder. Record names compare
// without regard to case, so two items of one folder whose names differ only
// in case would become one record, or one folder on a system that ignores
// case: that stops the flattening, naming both. Two record names that differ
// only in case differ so in the first component where they differ at all,
// and those components are items of one folder: checking each folder's
// items against each other finds every clash, holding one listing at a time.
class BundleWriter {
public:
    BundleWriter(const ZFPath& base, ZFDataFile& file) : fBase(base), fFile(file) {}

    // `relative` is the record-name prefix of the folder ("" at the top,
    // else its path below Contents with "/" after each component).
    bool Write(const std::string& relative) {
        const std::string base(fBase.native_string().c_str());
        const std::string folder =
            relative.empty() ? base : base + "/" + relative.substr(0, relative.size() - 1);
        std::vector<ConverterFolderEntry> entries;
        if (!ConverterReadFolder(folder, entries)) {
            fprintf(stderr, "Error: Unable to read %s\n", Shown(folder).c_str());
            return false;
        }
        // Records go in name order (the bytes of the UTF-8 names), not in
        // the listing's order, which differs between file systems: the same
        // bundle gives the same package everywhere.
        std::sort(entries.begin(), entries.end(),
                  [](const ConverterFolderEntry& a, const ConverterFolderEntry& b) {
                      return a.name < b.name;
                  });
        if (!CheckCaseClashes(folder, relative, entries))
            return false;
        ConverterFolder files;
        files.Open(folder); // when it cannot be, each file's open fails
        for (const ConverterFolderEntry& entry : entries) {
            const std::string path = folder + "/" + entry.name;
            if (!IsText(entry.name)) {
                WarnSkipped(path, "the name is not UTF-8 text");
                continue;
            }
            if (entry.kind == ConverterFolderEntry::kLink) {
                WarnSkipped(path, "it is a symbolic link");
                continue;
            }
            const std::string recordText = relative + entry.name;
            if (entry.kind == ConverterFolderEntry::kFolder) {
                if (HasBackslash(entry.name)) {
                    WarnSkipped(path, kBackslashReason);
                    continue;
                }
                if (!Write(recordText + "/"))
                    return false;
                continue;
            }
            if (HasZepExtension(entry.name))
                continue;
            if (entry.kind != ConverterFolderEntry::kFile) {
                // A pipe would wait for a writer forever; devices and sockets
                // hold no bundle data.
                fprintf(stderr, "Error: Unable to read %s\n", Shown(path).c_str());
                return false;
            }
            const ZFString recordName(recordText.c_str());
            if (!NameStaysInside(recordText)) {
                WarnSkipped(path, "the name leads outside the bundle");
                continue;
            }
            if (HasBackslash(entry.name)) {
                WarnSkipped(path, kBackslashReason);
                continue;
            }
            if (!AddFile(recordName, files, entry.name)) {
                fprintf(stderr, "Error: Unable to read %s\n", Shown(path).c_str());
                return false;
            }
        }
        return true;
    }

private:
    // Whether an entry would give records or a folder of them: what two
    // entries of one folder must not share in any letter case.
    static bool Contributes(const std::string& relative, const ConverterFolderEntry& entry) {
        if (!IsText(entry.name) || entry.kind == ConverterFolderEntry::kLink ||
            HasBackslash(entry.name))
            return false;
        if (entry.kind == ConverterFolderEntry::kFolder)
            return true;
        return !HasZepExtension(entry.name) && NameStaysInside(relative + entry.name);
    }

    bool CheckCaseClashes(const std::string& folder, const std::string& relative,
                          const std::vector<ConverterFolderEntry>& entries) {
        std::vector<std::pair<std::u16string, size_t>> keys;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!Contributes(relative, entries[i]))
                continue;
            std::vector<unsigned short> folded;
            if (ZepCaseFoldUTF16(ZFString(entries[i].name.c_str()), folded))
                keys.emplace_back(std::u16string(folded.begin(), folded.end()), i);
        }
        std::sort(keys.begin(), keys.end());
        for (size_t i = 1; i < keys.size(); ++i) {
            if (keys[i].first != keys[i - 1].first)
                continue;
            const std::string& a = entries[keys[i - 1].second].name;
            const std::string& b = entries[keys[i].second].name;
            fprintf(stderr, "Error: '%s' and '%s' differ only in letter case\n",
                    Shown(folder + "/" + a).c_str(), Shown(folder + "/" + b).c_str());
            return false;
        }
        return true;
    }

    // Copies the file into a record through a bounded buffer.
    bool AddFile(const ZFString& recordName, ConverterFolder& folder, const std::string& name) {
        ConverterInputFile in;
        unsigned long long length = 0;
        if (!folder.OpenRegular(name, in, length))
            return false;
        try {
            // Names were checked against each other folder by folder, so
            // the record file need not look each one up.
            fFile.AppendRecord(recordName, length, [&](char* buffer, unsigned long count) {
                if (!in.Read(buffer, count))
                    throw ReadFailure();
            });
        } catch (const ReadFailure&) {
            return false;
        }
        return true;
    }

    ZFPath fBase;
    ZFDataFile& fFile;
};

} // namespace

bool FlattenBundle(const ZFPath& input, const ZFPath& output, bool protect, bool verbose) {
    if (!ZFFileUtils::Exists(input)) {
        fprintf(stderr, "Error: '%s' does not exist\n", input.native_string().c_str());
        return false;
    }
    if (!ZFFileUtils::IsDirectory(input) || !input.has_extension(ZFString(".widget"))) {
        fprintf(stderr, "Error: Unable to convert %s\n", input.native_string().c_str());
        return false;
    }
    return ConvertWidgetBundle(input, output, protect, verbose);
}

bool LocateZepFileInBundle(const ZFPath& bundle, ZFPath& zepFile) {
    const ZFPath contents = bundle / ZFPath(ZFString("Contents"));
    std::vector<ZFPath> found;
    // Links inside a bundle are never followed: a Contents folder or a
    // description that is a link counts as missing.
    if (ConverterIsLink(contents.native_string().c_str()))
        WarnSkipped(contents.native_string().c_str(), "it is a symbolic link");
    else
        ZFFileUtils::GetFolderContents(contents, ZFString("*.zep"), found);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const ZFPath& p) {
                                   if (!ConverterIsLink(p.native_string().c_str()))
                                       return false;
                                   WarnSkipped(p.native_string().c_str(), "it is a symbolic link");
                                   return true;
                               }),
                found.end());
    if (found.empty()) {
        fputs("Error: No .zep file found in .widget bundle\n", stderr);
        return false;
    }
    if (found.size() > 1) {
        fputs("Error: More than one .zep file encountered\n", stderr);
        return false;
    }
    zepFile = found[0];
    return true;
}

ZRK::SmartPtr<ZFXMLDoc> ReadZepFile(const ZFString& path, ZFString& text) {
    unsigned encoding = 0xFFFFFFFF;
    if (!ConverterReadTextFile(path, encoding, text))
        return ZRK::SmartPtr<ZFXMLDoc>();
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    if (parser.Parse(text, doc).code != ZFXMLError::kNoError)
        return ZRK::SmartPtr<ZFXMLDoc>();
    ZRK::SmartPtr<ZFXMLNode> root = doc->GetRoot();
    if (!root || root->GetName().compare(ZFString("widget"), ZFString::kCaseInsensitive) != 0) {
        fputs("Error: no <widget> tag in .zep file\n", stderr);
        return ZRK::SmartPtr<ZFXMLDoc>();
    }
    return doc;
}

bool WriteFiles(const ZFPath& base, const ZFPath& relative, ZFDataFile& file, bool) {
    BundleWriter writer(base, file);
    std::string prefix(relative.portable_string().c_str());
    if (!prefix.empty())
        prefix += "/";
    return writer.Write(prefix);
}

bool ConvertWidgetBundle(const ZFPath& bundle, const ZFPath& output, bool protect, bool verbose) {
    ZFPath zepFile;
    if (!LocateZepFileInBundle(bundle, zepFile))
        return false;
    ZFString text;
    if (!ReadZepFile(zepFile.native_string(), text)) {
        fputs("Error: Unable to read or parse .zep file\n", stderr);
        return false;
    }
    text = DeclareUTF8(text);

    // The package is written to a temporary file beside the output, which
    // takes the output's place only once it is complete: a failed or
    // interrupted run leaves whatever was there untouched.
    const std::string target = ConverterResolvedPath(std::string(output.native_string().c_str()));
    std::string temp;
    std::optional<ZepRemoveOnInterrupt> cleanup;
    {
        // No signal may come between making the file and registering it.
        ZepDeferInterrupts registering;
        temp = ConverterMakeTempFileBeside(target);
        if (!temp.empty())
            cleanup.emplace(temp, false);
    }
    if (temp.empty()) {
        fputs("Error: ConvertWidgetBundle: Caught exception!\n", stderr);
        return false;
    }
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, ZFString(temp.c_str()));
    try {
        short mode = ZFDataFile::kCreate | ZFDataFile::kWrite | ZFDataFile::kRead;
        if (protect)
            mode |= ZFDataFile::kProtected;
        file.Open(mode);
        if (verbose)
            printf("Adding %s\n", zepFile.leaf().c_str());
        file.AddRecord(zepFile.leaf(), text.size(), text.c_str());
        if (!WriteFiles(zepFile.branch_path(), ZFPath(), file, verbose)) {
            fputs("Error: failed to write files\n", stderr);
            CloseQuietly(file);
            file.Delete();
            return false;
        }
        file.Close();
    } catch (...) {
        fputs("Error: ConvertWidgetBundle: Caught exception!\n", stderr);
        CloseQuietly(file);
        file.Delete();
        return false;
    }
    // A package that replaces another keeps the permissions it had (one kept
    // private stays private); a new one gets the usual ones.
    if (!ConverterCopyPermissions(target, temp))
        ConverterSetUsualPermissions(temp, false);
    if (!ConverterRename(temp, target)) {
        fprintf(stderr, "Error: could not write '%s'\n", Shown(target).c_str());
        ConverterRemoveFile(temp);
        return false;
    }
    return true;
}

namespace {

// Extracts the records of an open, checked package below `contents`.
class BundleExtractor {
public:
    BundleExtractor(ZFDataFile& file, const std::string& contents, const std::string& shown,
                    bool verbose)
        : fFile(file), fContents(contents), fShown(shown), fVerbose(verbose) {}

    // False after a folder or file that could not be made or written.
    bool Run() {
        for (ZFDataFile::Iterator it = fFile.Begin(); it != fFile.End(); ++it) {
            const ZFDataFile::Record& record = *it;
            const ZFString& name = record.GetName();
            const std::string raw(name.c_str(), name.size());
            if (raw == kMetadataRecord)
                continue;
            if (!NameStaysInside(raw)) {
                WarnSkipped(raw, "the name leads outside the bundle");
                continue;
            }
            if (HasBackslash(raw)) {
                WarnSkipped(raw, kBackslashReason);
                continue;
            }
            const std::string normal = NormalName(raw);
            if (normal.empty()) {
                WarnSkipped(raw, "the name names no file");
                continue;
            }
            if (!Extract(record, normal))
                return false;
            if (fVerbose)
                printf("Extracted %s\n", Shown(raw).c_str());
        }
        return true;
    }

    unsigned long long Extracted() const { return fExtracted; }

private:
    bool Extract(const ZFDataFile::Record& record, const std::string& name) {
        const std::string target = fContents + "/" + name;
        const std::string shown = fShown + "/" + name;
        const size_t slash = target.rfind('/');
        const std::string folder = target.substr(0, slash);
        if (fFolders.count(folder) == 0) {
            if (!ZFFileUtils::IsDirectory(ZFPath(ZFString(folder.c_str()))) &&
                !ZepCreateDirectory(ZFString(folder.c_str()))) {
                fprintf(stderr, "Error: could not create directory for file '%s'\n",
                        Shown(shown).c_str());
                return false;
            }
            // Folders made are remembered, within bounds: a package of many
            // folders costs a look at the disk for each, not unbounded memory.
            if (fFolders.size() >= 4096)
                fFolders.clear();
            fFolders.insert(folder);
        }
        ConverterOutputFile out;
        if (!out.Create(target)) {
            // The names were checked against each other before, so this is
            // the file system refusing the name: leaving the record out would
            // lose it.
            fprintf(stderr, "Error: could not write to file '%s'\n", Shown(shown).c_str());
            return false;
        }
        if (!CopyData(record, out) || !out.Close()) {
            fprintf(stderr, "Error: could not write to file '%s'\n", Shown(shown).c_str());
            return false;
        }
        ++fExtracted;
        return true;
    }

    // The record's data, copied by the kernel from the package (a bounded
    // copy, never the whole record in memory); a protected package's data are
    // unscrambled as one run, so they are read whole.
    bool CopyData(const ZFDataFile::Record& record, ConverterOutputFile& out) {
        if (fFile.IsProtected()) {
            ZFBuffer data;
            return record.GetData(data) && out.Write(data.GetBytes(), data.GetLength());
        }
        if (record.GetDataLength() == 0)
            return true;
        if (!fPackageOpen) {
            if (!fPackage.Open(std::string(fFile.GetPath().c_str())))
                return false;
            fPackageOpen = true;
        }
        return out.CopyFrom(fPackage, record.GetOffset() + ZFDataFile::kRecordHeaderSize,
                            record.GetDataLength());
    }

    ZFDataFile& fFile;
    std::string fContents, fShown;
    std::unordered_set<std::string> fFolders;
    bool fVerbose;
    ConverterInputFile fPackage;
    bool fPackageOpen = false;
    unsigned long long fExtracted = 0;
};

// The records that unflattening extracts must give one file each, in every
// build: no two may have one name (in any letter case, after "." and empty
// components are dropped), none may stand where another needs a folder, and
// the folders two names share must be spelt alike. The names are sorted
// component by component, ignoring case; all names that share leading
// components then stand together, so comparing each name with the next finds
// every conflict. One 64-bit word per record is held: its name's offset in
// the package's name table, and whether the name is plain ASCII already in
// its normal form, which compares without being folded.
class NameCheck {
public:
    explicit NameCheck(ZFDataFile& file) : fFile(file) {}

    // The message for the first conflict; empty when there is none.
    std::string Run() {
        std::vector<uint64_t> names;
        for (ZFDataFile::Iterator it = fFile.Begin(); it != fFile.End(); ++it) {
            const ZFDataFile::Record& record = *it;
            const std::string raw(record.GetName().c_str(), record.GetName().size());
            if (raw.empty() || raw == kMetadataRecord || !NameStaysInside(raw) || HasBackslash(raw))
                continue;
            const std::string normal = NormalName(raw);
            if (normal.empty())
                continue;
            bool plain = normal == raw;
            for (size_t i = 0; plain && i < raw.size(); ++i)
                plain = static_cast<unsigned char>(raw[i]) < 0x80;
            names.push_back(static_cast<uint64_t>(plain) << 32 | record.GetHeader().nameOffset);
        }
        // Names that compare equal go in byte order, so that a message names
        // the same two records whatever order the sort left them in.
        std::sort(names.begin(), names.end(), [this](uint64_t a, uint64_t b) {
            int order = Compare(a, b);
            if (order == 0)
                order = strcmp(Name(a), Name(b));
            return order != 0 ? order < 0 : (a & 0xFFFFFFFFu) < (b & 0xFFFFFFFFu);
        });
        for (size_t i = 1; i < names.size(); ++i) {
            std::string problem = Conflict(Name(names[i - 1]), Name(names[i]));
            if (!problem.empty())
                return problem;
        }
        return std::string();
    }

private:
    const char* Name(uint64_t word) const {
        const char* name = fFile.GetName(static_cast<unsigned long>(word & 0xFFFFFFFFu));
        return name ? name : "";
    }

    // The folded form of a normal name, "/" as the lowest unit, so that a
    // name sorts before every name that continues it with more components.
    static std::u16string Key(const std::string& normal) {
        std::vector<unsigned short> folded;
        std::u16string key;
        try {
            if (!ZepCaseFoldUTF16(ZFString(normal.c_str()), folded))
                folded.assign(normal.begin(), normal.end());
        } catch (const ZFString::InvalidEncoding&) {
            folded.assign(normal.begin(), normal.end());
        }
        for (unsigned short unit : folded)
            key.push_back(unit == '/' ? u'\0' : static_cast<char16_t>(unit));
        return key;
    }

    int Compare(uint64_t a, uint64_t b) const {
        const char* x = Name(a);
        const char* y = Name(b);
        if ((a >> 32) && (b >> 32)) {
            // ASCII folds to lower case; compare as Key would, unit by unit.
            for (;; ++x, ++y) {
                const unsigned char cx = static_cast<unsigned char>(*x);
                const unsigned char cy = static_cast<unsigned char>(*y);
                if (cx == 0 || cy == 0)
                    return (cx != 0) - (cy != 0);
                const int rx = cx == '/' ? 0 : (cx >= 'A' && cx <= 'Z' ? cx + 32 : cx);
                const int ry = cy == '/' ? 0 : (cy >= 'A' && cy <= 'Z' ? cy + 32 : cy);
                if (rx != ry)
                    return rx < ry ? -1 : 1;
            }
        }
        return Key(NormalName(x)).compare(Key(NormalName(y)));
    }

    static std::vector<std::string> Components(const std::string& normal) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t slash; (slash = normal.find('/', start)) != std::string::npos;
             start = slash + 1)
            parts.push_back(normal.substr(start, slash - start));
        parts.push_back(normal.substr(start));
        return parts;
    }

    std::string Conflict(const char* first, const char* second) const {
        const std::string a = NormalName(first), b = NormalName(second);
        const std::vector<std::string> pa = Components(a), pb = Components(b);
        const std::string package = Shown(fFile.GetPath());
        size_t i = 0;
        for (; i < pa.size() && i < pb.size(); ++i) {
            if (Key(pa[i]) != Key(pb[i]))
                return std::string(); // the names part here, spelt alike before
            if (pa[i] != pb[i])
                return "Error: '" + package + "' holds records named '" +
                       Shown(std::string(first)) + "' and '" + Shown(std::string(second)) +
                       "', which differ only in letter case\n";
        }
        if (pa.size() == pb.size())
            return "Error: '" + package + "' holds two records named '" +
                   Shown(std::string(first)) + "'\n";
        return "Error: '" + package + "' holds a record named '" + Shown(std::string(first)) +
               "' where the record '" + Shown(std::string(second)) + "' needs a folder\n";
    }

    ZFDataFile& fFile;
};

// Opens a package and checks its layout; false (with the message printed)
// when it cannot be used. `opened` tells an unopenable file from a damaged one.
bool OpenPackage(ZFDataFile& file, const ZFPath& input, bool& opened) {
    opened = file.Open(ZFDataFile::kRead);
    if (!opened)
        return false;
    const std::string problem = file.CheckLayout();
    if (problem.empty())
        return true;
    fprintf(stderr, "Error: '%s' is damaged: %s\n", Shown(input.native_string()).c_str(),
            problem.c_str());
    file.Close();
    return false;
}

} // namespace

bool UnflattenFile(const ZFPath& input, const ZFPath& output, bool verbose) {
    bool failed = false;
    return UnflattenFile(input, output, verbose, failed);
}

bool UnflattenFile(const ZFPath& input, const ZFPath& output, bool verbose, bool& failed) {
    failed = true;
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, input.native_string());
    // With -flat and -unflat in one run the package itself is the output: the
    // bundle then goes to a new folder beside it.
    const bool samePath = input.same_path(output);
    bool opened = false;
    if (!OpenPackage(file, input, opened)) {
        if (opened)
            return false; // damaged: refused before anything is written
        printf("Unable to open '%s'\n", input.native_string().c_str());
        return true; // reported, and no summary line follows; still a failure
    }
    // A package whose records would overwrite each other, or unpack into
    // different trees on different systems, is refused before anything is
    // written.
    const std::string conflict = NameCheck(file).Run();
    if (!conflict.empty()) {
        fputs(conflict.c_str(), stderr);
        file.Close();
        return false;
    }

    // Everything is extracted into a new folder beside the output first; it
    // takes the output's place only once extraction has succeeded, so a failed
    // run never costs an existing bundle.
    const ZFPath parent = ParentFolder(output);
    ZFString prefix = samePath ? output.basename() + ZFString(".")
                               : ZFString(".") + output.leaf() + ZFString(".");
    ZFPath root;
    std::optional<ZepRemoveOnInterrupt> rootCleanup;
    {
        ZepDeferInterrupts registering;
        root = MakeTempFolder(parent, prefix);
        if (!root.native_string().empty())
            rootCleanup.emplace(std::string(root.native_string().c_str()), true);
    }
    if (root.native_string().empty()) {
        fprintf(stderr, "Error: could not create directory for file '%s'\n",
                output.native_string().c_str());
        file.Close();
        return false;
    }
    const std::string rootText(root.native_string().c_str());
    const std::string outputText(output.native_string().c_str());
    // The temporary folder is private; the bundle gets the usual permissions.
    ConverterSetUsualPermissions(rootText, true);

    BundleExtractor extractor(file, rootText + "/Contents",
                              (samePath ? rootText : outputText) + "/Contents", verbose);
    bool ok = extractor.Run();
    file.Close();
    if (ok && extractor.Extracted() == 0) {
        fprintf(stderr, "Error: '%s' holds no file that can be extracted\n",
                Shown(input.native_string()).c_str());
        ZFFileUtils::DeleteDirectory(root);
        return false;
    }

    if (!ok) {
        // No partial bundle is left, and an existing one stays as it was.
        ZFFileUtils::DeleteDirectory(root);
        return false;
    }
    if (samePath) {
        rootCleanup->Release();
        failed = false;
        return true; // the new folder stays beside the package under its own name
    }

    const bool hadOutput = ZFFileUtils::Exists(output);
    if (hadOutput) {
        // Move the old item aside, put the new folder in its place, then
        // remove the old one.
        ZFPath aside;
        std::optional<ZepRemoveOnInterrupt> asideCleanup;
        {
            ZepDeferInterrupts registering;
            aside = MakeTempFolder(parent, ZFString(".") + output.leaf() + ZFString(".old."));
            asideCleanup.emplace(std::string(aside.native_string().c_str()), true);
        }
        const std::string asideFolder(aside.native_string().c_str());
        const std::string asideText = asideFolder + "/" + output.leaf().c_str();
        {
            // Both moves happen, or neither: an interrupt between them would
            // remove the old bundle before the new one is in its place.
            ZepDeferInterrupts together;
            if (asideFolder.empty() || !ConverterRename(outputText, asideText)) {
                fprintf(stderr, "Error: could not replace '%s'\n", outputText.c_str());
                ZFFileUtils::DeleteDirectory(root);
                if (!asideFolder.empty())
                    ZFFileUtils::DeleteDirectory(aside);
                return false;
            }
            if (!ConverterRename(rootText, outputText)) {
                ConverterRename(asideText, outputText);
                fprintf(stderr, "Error: could not replace '%s'\n", outputText.c_str());
                ZFFileUtils::DeleteDirectory(root);
                ZFFileUtils::DeleteDirectory(aside);
                return false;
            }
            rootCleanup->Release();
        }
        ZFFileUtils::DeleteDirectory(aside);
        failed = false;
        return true;
    }
    if (!ConverterRename(rootText, outputText)) {
        fprintf(stderr, "Error: could not create directory for file '%s'\n", outputText.c_str());
        ZFFileUtils::DeleteDirectory(root);
        return false;
    }
    rootCleanup->Release();
    failed = false;
    return true;
}

bool ListFileContents(const ZFPath& input, bool verbose) {
    bool failed = false;
    return ListFileContents(input, verbose, failed);
}

bool ListFileContents(const ZFPath& input, bool verbose, bool& failed) {
    failed = true;
    if (verbose) {
        printf("Archive: %s\n", input.native_string().c_str());
        printf(" Length   Name\n");
        printf(" ------   ----\n");
    }
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, input.native_string());
    bool opened = false;
    if (!OpenPackage(file, input, opened)) {
        if (!opened)
            printf("That file does not appear to be a flattened Widget.");
        return true;
    }
    unsigned long count = 0;
    unsigned long long total = 0;
    for (ZFDataFile::Iterator it = file.Begin(); it != file.End(); ++it) {
        const ZFDataFile::Record& record = *it;
        const ZFString& name = record.GetName();
        if (name == kMetadataRecord)
            continue;
        if (name.empty()) {
            WarnSkipped(std::string(), "the name names no file");
            continue;
        }
        if (verbose)
            printf(" %6lu   %s\n", record.GetDataLength(), Shown(name).c_str());
        else
            printf("%s\n", Shown(name).c_str());
        ++count;
        total += record.GetDataLength();
    }
    if (verbose) {
        printf(" ------   ----\n");
        printf(" %6llu   %lu files\n", total, count);
    }
    file.Close();
    failed = false;
    return true;
}
