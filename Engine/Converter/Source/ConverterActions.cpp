#include "ConverterActions.h"

#include "ConverterText.h"
#include "ZFFile.h"
#include "ZFFileUtils.h"
#include "ZFXMLParser.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kMetadataRecord[] = "__METADATA__";

// Whether a record name, taken as a path below the bundle's Contents folder,
// stays inside it: not absolute, and no ".." component with either slash.
bool NameStaysInside(const ZFString& name) {
    const std::string s(name.c_str(), name.size());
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
    ZFString pattern = (folder / ZFPath(prefix + ZFString("XXXXXX"))).native_string();
    std::string bytes(pattern.c_str(), pattern.size());
    if (mkdtemp(bytes.data()) == nullptr)
        return ZFPath();
    return ZFPath(ZFString(bytes.c_str()));
}

// Closes a record file that may be left half written; an error while writing
// its tables is of no interest any more.
void CloseQuietly(ZFDataFile& file) {
    try {
        file.Close();
    } catch (...) {
    }
}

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
    std::vector<ZFPath> found;
    ZFFileUtils::GetFolderContents(bundle / ZFPath(ZFString("Contents")), ZFString("*.zep"), found);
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

bool WriteFiles(const ZFPath& base, const ZFPath& relative, ZFDataFile& file, bool verbose) {
    const bool top = relative.native_string().empty();
    std::vector<ZFPath> entries;
    ZFFileUtils::GetFolderContents(top ? base : base / relative, ZFString("*"), entries);
    for (const ZFPath& entry : entries) {
        ZFPath name = relative / ZFPath(entry.leaf());
        if (ZFFileUtils::IsDirectory(entry)) {
            if (!WriteFiles(base, name, file, verbose))
                return false;
            continue;
        }
        if (entry.has_extension(ZFString("zep")))
            continue;
        ZFBuffer bytes;
        if (!ZepReadBinaryFile(entry.native_string(), bytes)) {
            fprintf(stderr, "Error: Unable to read %s\n", entry.native_string().c_str());
            return false;
        }
        file.AddRecord(name.portable_string(), bytes);
    }
    return true;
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

    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, output.native_string());
    // Only a file this run created or emptied is deleted on failure: when the
    // open fails, whatever is at the output path stays untouched.
    bool opened = false;
    try {
        short mode = ZFDataFile::kCreate | ZFDataFile::kWrite | ZFDataFile::kRead;
        if (protect)
            mode |= ZFDataFile::kProtected;
        opened = file.Open(mode);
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
        return true;
    } catch (...) {
        fputs("Error: ConvertWidgetBundle: Caught exception!\n", stderr);
        CloseQuietly(file);
        if (opened)
            file.Delete();
        return false;
    }
}

bool UnflattenFile(const ZFPath& input, const ZFPath& output, bool verbose) {
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, input.native_string());
    // With -flat and -unflat in one run the package itself is the output: the
    // bundle then goes to a new folder beside it.
    const bool samePath = input.same_path(output);
    if (!file.Open(ZFDataFile::kRead)) {
        printf("Unable to open '%s'\n", input.native_string().c_str());
        return true;
    }

    // Everything is extracted into a new folder beside the output first; it
    // takes the output's place only once extraction has succeeded, so a failed
    // run never costs an existing bundle.
    const ZFPath parent = ParentFolder(output);
    ZFString prefix = samePath ? output.basename() + ZFString(".")
                               : ZFString(".") + output.leaf() + ZFString(".");
    const ZFPath root = MakeTempFolder(parent, prefix);
    if (root.native_string().empty()) {
        fprintf(stderr, "Error: could not create directory for file '%s'\n",
                output.native_string().c_str());
        file.Close();
        return false;
    }
    // mkdtemp makes the folder private; the bundle gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(root.native_string().c_str(), 0777 & ~mask);
    const ZFPath contents = root / ZFPath(ZFString("Contents"));
    const ZFPath shownContents = (samePath ? root : output) / ZFPath(ZFString("Contents"));

    bool ok = true;
    for (ZFDataFile::Iterator it = file.Begin(); it != file.End(); ++it) {
        const ZFDataFile::Record& record = *it;
        const ZFString& name = record.GetName();
        if (name == kMetadataRecord)
            continue;
        if (!NameStaysInside(name)) {
            fprintf(stderr, "Warning: skipped '%s': the name leads outside the bundle\n",
                    name.c_str());
            continue;
        }
        const ZFPath target = contents / ZFPath(name);
        const ZFString shown = (shownContents / ZFPath(name)).native_string();
        const ZFPath folder = target.branch_path();
        if (!ZFFileUtils::IsDirectory(folder) && !ZepCreateDirectory(folder.native_string())) {
            fprintf(stderr, "Error: could not create directory for file '%s'\n", shown.c_str());
            ok = false;
            break;
        }
        ZFFile out(target.native_string());
        if (out.Open(ZFFile::kWrite | ZFFile::kCreate) != kZFNoErr)
            continue;
        ZFBuffer data;
        short rc = kZFIOErr;
        if (record.GetData(data)) {
            rc = out.Write(data.GetBytes(), data.GetLength());
            if (rc == kZFNoErr)
                rc = out.SetEOF(data.GetLength());
        }
        out.Close();
        if (rc != kZFNoErr) {
            fprintf(stderr, "Error: could not write to file '%s'\n", shown.c_str());
            ok = false;
            break;
        }
        if (verbose)
            printf("Extracted %s\n", name.c_str());
    }
    file.Close();

    if (samePath)
        return ok; // the new folder stays beside the package under its own name

    const std::string rootText(root.native_string().c_str());
    const std::string outputText(output.native_string().c_str());
    const bool hadOutput = ZFFileUtils::Exists(output);
    if (!ok) {
        // What was extracted stays when there was nothing to keep; an existing
        // bundle is kept as it was.
        if (!hadOutput && rename(rootText.c_str(), outputText.c_str()) == 0)
            return false;
        ZFFileUtils::DeleteDirectory(root);
        return false;
    }
    if (hadOutput) {
        // Move the old item aside, put the new folder in its place, then
        // remove the old one.
        const ZFPath aside =
            MakeTempFolder(parent, ZFString(".") + output.leaf() + ZFString(".old."));
        const std::string asideText =
            std::string(aside.native_string().c_str()) + "/" + output.leaf().c_str();
        if (aside.native_string().empty() || rename(outputText.c_str(), asideText.c_str()) != 0) {
            fprintf(stderr, "Error: could not replace '%s'\n", outputText.c_str());
            ZFFileUtils::DeleteDirectory(root);
            if (!aside.native_string().empty())
                ZFFileUtils::DeleteDirectory(aside);
            return false;
        }
        if (rename(rootText.c_str(), outputText.c_str()) != 0) {
            rename(asideText.c_str(), outputText.c_str());
            fprintf(stderr, "Error: could not replace '%s'\n", outputText.c_str());
            ZFFileUtils::DeleteDirectory(root);
            ZFFileUtils::DeleteDirectory(aside);
            return false;
        }
        ZFFileUtils::DeleteDirectory(aside);
        return true;
    }
    if (rename(rootText.c_str(), outputText.c_str()) != 0) {
        fprintf(stderr, "Error: could not create directory for file '%s'\n", outputText.c_str());
        ZFFileUtils::DeleteDirectory(root);
        return false;
    }
    return true;
}

bool ListFileContents(const ZFPath& input, bool verbose) {
    if (verbose) {
        printf("Archive: %s\n", input.native_string().c_str());
        printf(" Length   Name\n");
        printf(" ------   ----\n");
    }
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, input.native_string());
    if (!file.Open(ZFDataFile::kRead)) {
        printf("That file does not appear to be a flattened Widget.");
        return true;
    }
    unsigned long count = 0;
    unsigned long long total = 0;
    for (ZFDataFile::Iterator it = file.Begin(); it != file.End(); ++it) {
        const ZFDataFile::Record& record = *it;
        if (record.GetName() == kMetadataRecord)
            continue;
        if (verbose)
            printf(" %6lu   %s\n", record.GetDataLength(), record.GetName().c_str());
        else
            printf("%s\n", record.GetName().c_str());
        ++count;
        total += record.GetDataLength();
    }
    if (verbose) {
        printf(" ------   ----\n");
        printf(" %6llu   %lu files\n", total, count);
    }
    file.Close();
    return true;
}
