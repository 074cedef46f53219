// The downloaded-file page object.
#include "VKSFileObject.h"
#include "ApplicationServices.h"
#include "CertVerify.h"
#include "HTTP.h"
#include "PageArguments.h"
#include "PluginFiles.h"
#include "PluginLog.h"
#include "ThreadedUnzip.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The widgets folder, shared by every VKSFileObject in the process and empty until a constructor
// has found it. As a function-local static it is built on first use, so it does not depend on the
// order in which other globals are set up.
std::string& WidgetPath() {
    static std::string path;
    return path;
}

// The absolute, link-free form of a path; a last component that does not
// exist yet is kept as it stands when its folder resolves.
std::string Normalised(const std::string& path) {
    // With a null second argument realpath allocates its result with malloc, so it has to go back
    // through free. It fails for a path that does not exist, which leads to the fallback below.
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string out = real;
        std::free(real);
        return out;
    }
    // Serves a file about to be created: if "/a/link" leads to "/b", then "/a/link/new.widget"
    // becomes "/b/new.widget". Only the last component may be missing; when the folder does not
    // resolve either, the result is empty, which IsInside refuses.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    // The last part is appended as text, not resolved, so "." and ".." must not get through: a
    // ".." would leave the folder that was just resolved.
    std::string last = path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return std::string();
    // For "/name" the slash is at 0 and substr would give an empty folder, which realpath cannot
    // resolve.
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string out = AppendPathComponent(real, last);
    std::free(real);
    return out;
}

// Compares text, so both arguments must already be normalised. The added "/" makes whole
// components match: "/w/a" is inside "/w", "/wide/a" is not. An empty folder is refused first,
// since its prefix would be "/" and match every absolute path.
bool IsInside(const std::string& path, const std::string& folder) {
    return !folder.empty() && !path.empty() &&
           (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0);
}

std::string LastComponent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

VKSFileObject::VKSFileObject() {
    PLOG("VKSFileObject\n");
    // An NPVariant has no constructor, so the context needs a defined type before the destructor
    // releases it.
    SetVoid(fContext);
    // Once found, the folder is not asked for again; while it is empty, each new object tries once
    // more.
    if (WidgetPath().empty()) {
        // The first call only asks for the length. Leaving out 0xFFFFFFFF also keeps length + 1
        // from wrapping round to 0.
        unsigned length = GetWidgetsFolder(nullptr, 0);
        if (length != 0xFFFFFFFFu && length != 0) {
            std::string buffer(length + 1, '\0');
            // Assigning through c_str() stops at the first NUL, so the buffer's padding does not
            // become part of the path.
            if (GetWidgetsFolder(buffer.data(), length + 1) == 0)
                WidgetPath() = buffer.c_str();
        }
    }
}

VKSFileObject::~VKSFileObject() {
    PLOG("~VKSFileObject\n");
    if (GetFuncs())
        ReleaseVariant(fContext);
}

void VKSFileObject::SetContext(const NPVariant& value) {
    StoreVariant(*this, fContext, value);
}

// A refused name leaves the earlier one in place, and the caller is not told.
void VKSFileObject::SetLocalName(const std::string& name) {
    if (name.find('/') == std::string::npos)
        fLocalName = name;
}

// The local path is checked here on each call, not when SetLocalPath stores it, because links and
// folders can change in between. A path that no longer passes gives way to the URL's download.
std::string VKSFileObject::GetLocalFilename() const {
    PLOG("GetLocalFilename: %s\n", fLocalPath.c_str());
    if (!fLocalPath.empty() && IsPathAllowed(fLocalPath))
        return fLocalPath;
    return GetDownloadedFilePath(fURL);
}

bool VKSFileObject::IsPathAllowed(const std::string& path) {
    PLOG("IsPathAllowed: %s\n", path.c_str());
    PLOG("IsPathAllowed: widgetPath: %s\n", WidgetPath().c_str());
    if (path.empty())
        return false;
    // Linux file systems tell case apart, so the comparison does too.
    std::string real = Normalised(path);
    // Both sides are resolved, so a folder reached through a link still matches. While the widgets
    // folder is unknown its normalised form is empty, and only the downloads folder counts.
    return IsInside(real, Normalised(WidgetPath())) ||
           IsInside(real, Normalised(GetDownloadsFolder()));
}

bool VKSFileObject::IsApproved(const std::string& path, std::string& extension) const {
    extension.clear();
    for (const std::string& approved : approvedExtensions) {
        // The size test comes first because the subtraction would wrap for a shorter path.
        // "clock.widget" has 12 characters and ".widget" 7, so the comparison starts at 5.
        if (path.size() >= approved.size() &&
            path.compare(path.size() - approved.size(), approved.size(), approved) == 0) {
            extension = approved;
            PLOG("IsApproved: true\n");
            return true;
        }
    }
    PLOG("IsApproved: false\n");
    return false;
}

void VKSFileObject::RegisterProperties() {
    PluginObject::RegisterProperties();
    // The setter of the read-only properties: it ignores the value and returns 1, the failure
    // result used throughout this class.
    auto refuse = [](const NPVariant&) { return 1; };
    AddProperty(
        "context",
        [this](NPVariant& result) {
            HandOutVariant(*this, fContext, result);
            return 0;
        },
        [this](const NPVariant& value) {
            SetContext(value);
            return 0;
        });
    AddProperty(
        "url",
        [this](NPVariant& result) {
            // For an allowed local path the page sees only the file name, so "/d/a.zip.widget"
            // reads as "a.zip.widget"; otherwise it sees the URL.
            std::string text =
                !fLocalPath.empty() && IsPathAllowed(fLocalPath) ? LastComponent(fLocalPath) : fURL;
            PLOG("url: %s\n", text.c_str());
            StringToVariant(text.c_str(), result);
            return 0;
        },
        refuse);
    AddProperty(
        "fileTitle",
        [this](NPVariant& result) {
            // GetLocalFilename does not check the path it falls back to, so the folder test is
            // made here on whichever path came back.
            std::string path = GetLocalFilename();
            if (path.empty() || !IsPathAllowed(path))
                return 1;
            PLOG("fileTitle: %s\n", LastComponent(path).c_str());
            StringToVariant(LastComponent(path).c_str(), result);
            return 0;
        },
        refuse);
    // Registers one read-only integer per call. The lambda outlives this call, so name and field
    // are captured by value; only the pointer of name is copied, so it must be a string literal.
    auto integer = [this](const char* name, int32_t VKSFileObject::*field) {
        AddProperty(
            name,
            [this, name, field](NPVariant& result) {
                PLOG("%s: %d\n", name, this->*field);
                SetIntResult(result, this->*field);
                return 0;
            },
            [](const NPVariant&) { return 1; });
    };
    integer("contentLength", &VKSFileObject::fContentLength);
    integer("currentLength", &VKSFileObject::fCurrentLength);
    AddProperty(
        "percentage",
        [this](NPVariant& result) {
            PLOG("percentage: %f\n", fFraction);
            result.type = NPVariantType_Double;
            result.value.doubleValue = fFraction;
            return 0;
        },
        refuse);
    integer("expectedLength", &VKSFileObject::fExpectedLength);
    integer("timeRemaining", &VKSFileObject::fTimeRemaining);
}

void VKSFileObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    AddMethod("getCRC", [this](const NPVariant*, uint32_t, NPVariant& r) { return getCRC(r); });
    AddMethod("verifySignature", [this](const NPVariant*, uint32_t, NPVariant& result) {
        CertVerify verify;
        bool ok = verify.VerifyPackage(GetLocalFilename());
        PLOG("verifySignature: %s\n", ok ? "true" : "false");
        SetBoolResult(result, ok);
        return 0;
    });
    AddMethod("extractAndOpen", [this](const NPVariant* args, uint32_t count, NPVariant& r) {
        return extractAndOpen(args, count, r);
    });
    AddMethod("open", [this](const NPVariant*, uint32_t, NPVariant& result) {
        std::string path = GetLocalFilename();
        std::string extension;
        // The extension is tested first, so a name that is not approved never reaches
        // OpenDocument. The page gets false, not a failed call.
        bool ok = IsApproved(path, extension) && OpenDocument(path);
        PLOG("open: %s\n", ok ? "true" : "false");
        SetBoolResult(result, ok);
        return 0;
    });
    AddMethod("getVersion",
              [this](const NPVariant*, uint32_t, NPVariant& r) { return getVersion(r); });
    AddMethod("remove", [this](const NPVariant*, uint32_t, NPVariant& r) { return remove(r); });
    AddMethod("exists", [this](const NPVariant*, uint32_t, NPVariant& r) { return exists(r); });
    AddMethod("writeBuddyFile", [this](const NPVariant* args, uint32_t count, NPVariant& r) {
        return writeBuddyFile(args, count, r);
    });
}

// Runs the file through zlib's CRC-32 in 32 KB blocks, so its size does not matter for memory. The
// result is decimal text because values such as 4294967295 do not fit a signed 32-bit integer. An
// empty file gives "0".
int VKSFileObject::getCRC(NPVariant& result) {
    FILE* file = std::fopen(GetLocalFilename().c_str(), "rb");
    if (!file)
        return 1;
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned char block[32768];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        crc = crc32(crc, block, static_cast<uInt>(n));
    // fread returns 0 at the end of the file and on an error alike; without this test a partial
    // checksum would pass as the file's. It has to be asked before fclose.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return 1;
    std::string text = std::to_string(static_cast<unsigned long>(crc));
    PLOG("getCRC: %s\n", text.c_str());
    StringToVariant(text.c_str(), result);
    return 0;
}

int VKSFileObject::extractAndOpen(const NPVariant* args, uint32_t count, NPVariant& result) {
    bool ok = false;
    if (IsStringArgument(args, count, 0)) {
        std::string name = ArgumentText(args[0]);
        std::string path = GetLocalFilename();
        std::string target = path + ".extracted";
        // What is opened comes from the copy that was verified.
        ok = !path.empty() && VerifyAndExtract(path, target, &name) &&
             OpenDocument(AppendPathComponent(target, name));
    }
    PLOG("extractAndOpen: %s\n", ok ? "true" : "false");
    SetBoolResult(result, ok);
    return 0;
}

int VKSFileObject::getVersion(NPVariant& result) {
    std::string path = GetLocalFilename();
    std::string extension;
    // Of the approved extensions only ".widget" has a version here; a ".zrkmanifest" file ends in
    // the failure below.
    if (IsApproved(path, extension) && extension == ".widget") {
        char buffer[100] = {};
        if (GetWidgetVersion(path.c_str(), buffer, sizeof buffer) == 0) {
            // Ends the text within the buffer even if all 100 bytes were filled.
            buffer[sizeof buffer - 1] = '\0';
            if (buffer[0]) {
                PLOG("getVersion: %s\n", buffer);
                StringToVariant(buffer, result);
                return 0;
            }
        }
    }
    PLOG("getVersion: failed\n");
    return 1;
}

// Works from the URL alone and does not consult the local path. A file that is already gone counts
// as removed; only an empty path or a failed unlink gives false.
int VKSFileObject::remove(NPVariant& result) {
    std::string path = GetDownloadedFilePath(fURL);
    bool ok = !path.empty();
    PLOG("remove: %s\n", ok ? "true" : "false");
    if (ok && FileExists(path))
        ok = unlink(path.c_str()) == 0;
    SetBoolResult(result, ok);
    return 0;
}

int VKSFileObject::exists(NPVariant& result) {
    std::string path = GetLocalFilename();
    bool ok = false;
    if (!path.empty()) {
        PLOG("exists: fileName: %s\n", path.c_str());
        // F_OK asks only whether the file is there, not whether it can be read. Links are
        // followed, so a dangling one gives false.
        ok = access(path.c_str(), F_OK) == 0;
    }
    PLOG("exists: %s\n", ok ? "true" : "false");
    SetBoolResult(result, ok);
    return 0;
}

// Takes a suffix and a text: for the download "/d/a.zip" and the suffix ".widget" it writes
// "/d/a.zip.widget" and returns a new file object for it. Unlike open or remove, it fails the call
// itself when a step goes wrong.
int VKSFileObject::writeBuddyFile(const NPVariant* args, uint32_t count, NPVariant& result) {
    std::string download = GetDownloadedFilePath(fURL);
    std::string companion;
    std::string extension;
    bool ok =
        IsStringArgument(args, count, 0) && IsStringArgument(args, count, 1) && !download.empty();
    if (ok) {
        std::string suffix = ArgumentText(args[0]);
        companion = download + suffix;
        // A "/" in the suffix could lead to another folder, so it is refused and the companion
        // stays beside the download.
        ok = suffix.find('/') == std::string::npos && IsApproved(companion, extension);
    }
    if (ok) {
        std::string text = ArgumentText(args[1]);
        // Never through a link someone put in the companion's place.
        int fd =
            open(companion.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        ok = fd >= 0;
        if (ok) {
            // A short write counts as a failure, so the page gets no object for a truncated file.
            ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            // close stands on the left so that it runs even after a failed write; the other way
            // round the descriptor would leak. It can also report a late write error.
            ok = close(fd) == 0 && ok;
        }
    }
    NPObject* object = nullptr;
    if (ok && GetFuncs()) {
        object = GetFuncs()->createobject(GetInstance(), GetClass(kClassName));
        // The cast gives null if the object is not a VKSFileObject. The new object has no URL of
        // its own, so the local path is what ties it to the companion.
        auto* file = dynamic_cast<VKSFileObject*>(PluginObject::FromNPObject(object));
        if (file)
            file->SetLocalPath(companion);
        ok = file != nullptr;
    }
    if (!ok) {
        PLOG("writeBuddyFile: failed\n");
        return 1;
    }
    PLOG("writeBuddyFile: %s\n", companion.c_str());
    SetObjectResult(result, object);
    return 0;
}
