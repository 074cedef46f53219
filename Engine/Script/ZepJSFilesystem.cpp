/*
 * Gives scripts a filesystem object whose natives check their arguments and hand the work to the
 * file services. A bad argument raises a script exception, while an operation that fails mostly
 * comes back as false, null or undefined, so scripts have to look at the result. InitClasses
 * builds the object and registers the prototype of the volume objects. Reading volumes makes new
 * objects on that prototype, and their size getters go through ReadVolume and its process-wide
 * cache.
 */
#include "ZepJSFilesystem.h"

#include <glib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <js/Array.h>
#include <js/Date.h>
#include <js/PropertyAndElement.h>

#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZFZipUtils.h"
#include "ZepFileServices.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"

namespace {

constexpr unsigned kFixed = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;

const JSClass kFilesystemClass = {"filesystem", 0, nullptr, nullptr, nullptr, nullptr};
// Its address is the key under which InitClasses stores the volume prototype and Volumes finds it
// again, so both must name this one object.
const JSClass kVolumeClass = {"Volume", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kFileInfoClass = {"FileInfo", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kTrashInfoClass = {"trashInfo", 0, nullptr, nullptr, nullptr, nullptr};

// One cached answer for a volume path. when is in seconds, and 0 marks an entry not queried yet;
// ok tells a failed query from a volume with no bytes.
struct VolumeReading {
    uint64_t total = 0;
    uint64_t free = 0;
    bool ok = false;
    time_t when = 0;
};

ZepJSHost* HostOf(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    return context ? context->GetOwner() : nullptr;
}

// A script path made a platform path ("~" resolved) and absolute.
ZFString Absolute(const ZFString& path) {
    return ZepAbsolutePath(ZepJSToPlatformPath(path));
}

// Returns true whatever the value, because a native's return value tells the engine whether the
// call succeeded, not what the script receives. After SetBool(args, false) the script sees false
// and no exception.
bool SetBool(JS::CallArgs& args, bool value) {
    args.rval().setBoolean(value);
    return true;
}

// format needs exactly one %s, which receives the type name of v. Callers return the result
// straight to the engine.
bool Throw(JSContext* cx, const char* format, JS::HandleValue v) {
    ZFString msg;
    msg.format(format, ZepJSGetTypeName(cx, v));
    return ZepJSThrowString(cx, msg);
}

// The path rule of moveToTrash, move and copy: a string, or the non-empty
// texts of an array; false (no exception) for other types.
bool PathList(JSContext* cx, JS::HandleValue v, std::vector<ZFString>& out) {
    // Callers tell the two kinds of false apart with JS_IsExceptionPending: pending means that
    // reading the argument failed, otherwise the type was wrong and the caller throws its own
    // message. On success the paths are absolute.
    out.clear();
    bool isArray = false;
    if (v.isString() || (v.isObject() && JS::IsArrayObject(cx, v, &isArray) && isArray)) {
        if (!ZepJSGetStringListArg(cx, v, "", out))
            return false;
        for (ZFString& path : out)
            path = Absolute(path);
        return true;
    }
    return false;
}

bool ItemExists(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString path;
    // The order matters: the count check ends the chain before args[0] is touched when no argument
    // was passed. Other natives that begin this way depend on it too.
    if (!ZepJSCheckArgCount(cx, argc, 1, "itemExists") ||
        !ZepJSGetStringArg(cx, args[0], 1, "itemExists", path))
        return false;
    return SetBool(args, ZFFileUtils::Exists(ZFPath(path)));
}

bool IsDirectory(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString path;
    if (!ZepJSCheckArgCount(cx, argc, 1, "isDirectory") ||
        !ZepJSGetStringArg(cx, args[0], 1, "isDirectory", path))
        return false;
    return SetBool(args, ZFFileUtils::IsDirectory(ZFPath(path)));
}

bool GetDirectoryContents(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Undefined is the result unless a later step replaces it, so an empty path ends quietly with
    // it. When no entries are found the script gets an empty array instead.
    args.rval().setUndefined();
    ZFString path;
    if (!ZepJSCheckArgCountRange(cx, argc, 1, 2, "getDirectoryContents") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getDirectoryContents", path))
        return false;
    bool recursive = argc > 1 && ZepJSValueToBool(cx, args[1]);
    if (path.empty())
        return true;
    std::vector<ZFString> entries;
    ZepGetFileList(Absolute(path), recursive, entries);
    JS::RootedObject list(cx);
    if (!ZepJSNewStringArray(cx, entries, &list))
        return false;
    args.rval().setObject(*list);
    return true;
}

bool Reveal(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // There is no count check here: get(0) yields undefined for a missing argument, which fails
    // the string test and is named in the exception.
    if (!args.get(0).isString())
        return Throw(cx, "reveal: Invalid parameter type (%s instead of String)", args.get(0));
    ZFString path = ZepJSStringToZFString(cx, args[0].toString());
    if (path.empty())
        return true;
    return SetBool(args, ZepRevealPath(Absolute(path)));
}

bool MoveToTrash(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    std::vector<ZFString> paths;
    if (!PathList(cx, args.get(0), paths)) {
        if (JS_IsExceptionPending(cx))
            return false;
        return Throw(cx, "moveToTrash: Invalid parameter type (%s instead of String or Array)",
                     args.get(0));
    }
    // An array without usable texts gets here; the script receives undefined and nothing is moved.
    // Otherwise one boolean answers for the whole batch.
    if (paths.empty())
        return true;
    return SetBool(args, ZepMoveToTrash(paths));
}

bool GetTrashInfo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 0, "getTrashInfo"))
        return false;
    int items = 0;
    double bytes = 0;
    if (!ZepGetTrashInfo(items, bytes))
        return true;
    JS::RootedObject info(cx, JS_NewObject(cx, &kTrashInfoClass));
    if (!info || !JS_DefineProperty(cx, info, "numItems", items, JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, info, "size", bytes, JSPROP_ENUMERATE))
        return false;
    // The info is also left as a property of the object the call was made on. It is read-only but
    // not permanent: a permanent one could not be redefined, and the second call would fail.
    if (args.thisv().isObject()) {
        JS::RootedObject self(cx, &args.thisv().toObject());
        if (!JS_DefineProperty(cx, self, "trashInfo", info, JSPROP_ENUMERATE | JSPROP_READONLY))
            return false;
    }
    args.rval().setObject(*info);
    return true;
}

bool EmptyTrash(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepEmptyTrash();
    return true;
}

bool OpenTrash(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepOpenTrash();
    return true;
}

// Lines end at a line feed, a carriage return, or both in that order; a
// last line without an end counts when it is not empty.
std::vector<ZFString> SplitLines(const ZFString& text) {
    // "a\r\nb\n\nc" gives a, b, an empty line and c. The step over the line feed after a carriage
    // return keeps that pair from counting as two ends. Empty text gives no lines.
    std::vector<ZFString> lines;
    const char* p = text.c_str();
    size_t n = text.size(), start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\n' && p[i] != '\r')
            continue;
        lines.emplace_back(p + start, i - start);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(p + start, n - start);
    return lines;
}

bool ReadFile(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNull();
    ZFString path;
    if (!ZepJSCheckArgCountRange(cx, argc, 1, 2, "readFile") ||
        !ZepJSGetStringArg(cx, args[0], 1, "readFile", path))
        return false;
    bool asLines = argc > 1 && ZepJSValueToBool(cx, args[1]);
    // Converted before the test below, since a leading "~" is resolved here. A complete path is
    // read directly; a relative one goes to the host's LoadWidgetTextFile, and without a host it
    // counts as unreadable.
    path = ZepJSToPlatformPath(path);
    ZFString text;
    bool ok;
    if (ZFPath(path).is_complete()) {
        unsigned encoding = 0;
        ok = ZFFileUtils::ReadTextFile(ZFPath(path), encoding, text);
    } else {
        ZepJSHost* host = HostOf(cx);
        ok = host && host->LoadWidgetTextFile(path, text);
    }
    // An unreadable file gives null. An empty one differs from it: the script gets an empty
    // string, or an empty array when lines were asked for.
    if (!ok)
        return true;
    if (!asLines)
        return ZepJSSetStringResult(cx, text, args.rval());
    JS::RootedObject list(cx);
    if (!ZepJSNewStringArray(cx, SplitLines(text), &list))
        return false;
    args.rval().setObject(*list);
    return true;
}

bool WriteFile(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString path;
    if (!ZepJSCheckArgCountRange(cx, argc, 2, 3, "writeFile") ||
        !ZepJSGetStringArg(cx, args[0], 1, "writeFile", path))
        return false;
    ZFString text;
    bool isArray = false;
    // null writes nothing and gives false, while an empty string or an empty array goes on to the
    // write with empty text.
    if (args[1].isNull())
        return SetBool(args, false);
    if (args[1].isString()) {
        text = ZepJSStringToZFString(cx, args[1].toString());
    } else if (args[1].isObject() && JS::IsArrayObject(cx, args[1], &isArray) && isArray) {
        JS::RootedObject array(cx, &args[1].toObject());
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, array, &length))
            return false;
        // The line feed follows every element, the last one too: ["a", "b"] becomes "a\nb\n",
        // which readFile splits back into the same two lines.
        for (uint32_t i = 0; i < length; ++i) {
            text += ZepJSGetStringElement(cx, array, i);
            text += ZFString("\n");
        }
    } else {
        return Throw(cx, "writeFile: Invalid parameter type (%s instead of String or Array)",
                     args[1]);
    }
    // Appending takes a real true. Other truthy values such as 1 replace the file, unlike the
    // second argument of readFile, which is converted to a boolean.
    bool append = argc > 2 && args[2].isBoolean() && args[2].toBoolean();
    return SetBool(args, ZFFileUtils::WriteTextFile(ZFPath(ZepJSToPlatformPath(path)), text,
                                                    append ? ZFFileUtils::kWriteAppend
                                                           : ZFFileUtils::kWriteReplace));
}

bool Open(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString path;
    if (!ZepJSCheckArgCount(cx, argc, 1, "open") ||
        !ZepJSGetStringArg(cx, args[0], 1, "open", path))
        return false;
    if (path.empty())
        return true;
    return SetBool(args, ZepOpenFile(Absolute(path)));
}

bool GetFileInfo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // There are three ways to get no object: a non-string throws, an empty path gives undefined,
    // and a path ZepGetFileInfo cannot answer for gives null.
    if (!args.get(0).isString())
        return ZepJSThrowString(cx, ZFString("getFileInfo: Invalid parameter type passed"));
    ZFString path = ZepJSStringToZFString(cx, args[0].toString());
    if (path.empty())
        return true;
    ZepFileInfo info;
    if (!ZepGetFileInfo(Absolute(path), info)) {
        args.rval().setNull();
        return true;
    }
    JS::RootedObject obj(cx, JS_NewObject(cx, &kFileInfoClass));
    // The time is in seconds and Date wants whole milliseconds, so 2.0006 becomes 2001. TimeClip
    // turns a time outside the range of Date into NaN. date stays null when obj is null, so the
    // test below covers both.
    JS::RootedObject date(
        cx,
        obj ? JS::NewDateObject(cx, JS::TimeClip(std::round(info.modified * 1000.0))) : nullptr);
    if (!date || !JS_DefineProperty(cx, obj, "size", info.size, JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, obj, "lastModified", date, JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, obj, "isDirectory",
                           info.isDirectory ? JS::TrueHandleValue : JS::FalseHandleValue,
                           JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, obj, "isHidden",
                           info.isHidden ? JS::TrueHandleValue : JS::FalseHandleValue,
                           JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, obj, "isBundle",
                           info.isBundle ? JS::TrueHandleValue : JS::FalseHandleValue,
                           JSPROP_ENUMERATE))
        return false;
    args.rval().setObject(*obj);
    return true;
}

bool Move(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 2, "move"))
        return false;
    std::vector<ZFString> sources;
    if (!PathList(cx, args[0], sources)) {
        if (JS_IsExceptionPending(cx))
            return false;
        return ZepJSThrowString(cx, ZFString("move: Invalid parameter type passed. Expected a "
                                             "path string or an array of paths."));
    }
    ZFString destination;
    if (!ZepJSGetStringArg(cx, args[1], 2, "move", destination))
        return false;
    if (sources.empty())
        return SetBool(args, false);
    // The next steps depend on the number of sources and on what is at the target: several sources
    // need an existing folder, while one source may also name a new item in an existing folder.
    ZFPath target(Absolute(destination));
    bool exists = ZFFileUtils::Exists(target);
    bool folder = ZFFileUtils::IsDirectory(target);
    if (sources.size() > 1 && !folder)
        return ZepJSThrowString(cx, ZFString("move: destination is not a valid directory"));
    if (sources.size() == 1 && !exists) {
        ZFPath parent = target.branch_path();
        if (!ZFFileUtils::IsDirectory(parent))
            return ZepJSThrowString(cx, ZFString("move: destination parent does not exist"));
        // Within one folder the move is a rename: "/a/x.txt" to "/a/y.txt" passes "y.txt" as the
        // new name. The parents are compared as text, so two spellings of one folder take the
        // general move below.
        if (ZFPath(sources[0]).branch_path().native_string() == parent.native_string())
            return SetBool(args, ZepRenameFile(sources[0], target.leaf()));
    }
    return SetBool(args, ZepMoveFiles(sources, target.native_string()));
}

bool Copy(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 2, "copy"))
        return false;
    std::vector<ZFString> sources;
    if (!PathList(cx, args[0], sources)) {
        if (JS_IsExceptionPending(cx))
            return false;
        return ZepJSThrowString(cx, ZFString("copy: Invalid parameter type passed"));
    }
    ZFString destination;
    if (!ZepJSGetStringArg(cx, args[1], 2, "copy", destination))
        return false;
    // An empty destination is stopped before Absolute sees it. With a single source the target is
    // not examined here, so whether it names a folder or a new file is left to ZepCopyFiles.
    if (sources.empty() || destination.empty())
        return SetBool(args, false);
    ZFPath target(Absolute(destination));
    if (sources.size() > 1 && !ZFFileUtils::IsDirectory(target))
        return ZepJSThrowString(cx, ZFString("copy: destination is not a valid directory"));
    return SetBool(args, ZepCopyFiles(sources, target.native_string()));
}

bool GetDisplayName(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNull();
    ZFString path;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getDisplayName") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getDisplayName", path))
        return false;
    ZFString name = ZepGetDisplayName(Absolute(path));
    // An empty name leaves the null set above; the right side runs only when there is a name to
    // convert.
    return name.empty() || ZepJSSetStringResult(cx, name, args.rval());
}

bool CreateDirectory(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString path;
    if (!ZepJSCheckArgCount(cx, argc, 1, "createDirectory") ||
        !ZepJSGetStringArg(cx, args[0], 1, "createDirectory", path))
        return false;
    ZFPath folder(Absolute(path));
    if (!ZFFileUtils::IsDirectory(folder.branch_path()))
        return ZepJSThrowString(cx, ZFString("createDirectory: parent directory does not exist."));
    return SetBool(args, ZFFileUtils::CreateDirectory(folder));
}

// Never the whole file system or the user's home folder itself, whatever
// the script asks.
bool IsProtectedPath(const ZFString& absolute) {
    // Compares text only. Trailing slashes go first, so "//" becomes "/"; the size test keeps the
    // root's own slash. Items inside the home folder are not covered. Remove asks about the path
    // as given and about its resolved form, which brings in links and "..".
    std::string path = absolute.c_str();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string home = g_get_home_dir();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return path.empty() || path == "/" || path == home;
}

bool Remove(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::vector<ZFString> paths;
    if (!ZepJSCheckArgCount(cx, argc, 1, "remove") ||
        !ZepJSGetStringListArg(cx, args[0], "remove", paths))
        return false;
    // An empty list gives false. A refused or failed path also turns the answer to false but the
    // loop goes on, so false can mean that some items are gone.
    bool all = !paths.empty();
    for (const ZFString& path : paths) {
        ZFString absolute = Absolute(path);
        // realpath gives null for a path that does not exist, and then the text check stands
        // alone. Its buffer is ours to free, after the last use; free accepts null.
        char* resolved = realpath(absolute.c_str(), nullptr);
        bool refused =
            IsProtectedPath(absolute) || (resolved && IsProtectedPath(ZFString(resolved)));
        free(resolved);
        if (refused || !ZFFileUtils::DeletePath(ZFPath(absolute)))
            all = false;
    }
    return SetBool(args, all);
}

bool GetMD5(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNull();
    ZFString path;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getMD5") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getMD5", path))
        return false;
    if (!ZFFileUtils::IsFile(ZFPath(path)))
        return true;
    ZFString digest = ZFFileUtils::GetMD5ForFile(ZFPath(path));
    return digest.empty() || ZepJSSetStringResult(cx, digest, args.rval());
}

bool Zip(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::vector<ZFString> sources;
    ZFString archive, base;
    if (!ZepJSCheckArgCountRange(cx, argc, 2, 3, "zip") ||
        !ZepJSGetStringListArg(cx, args[0], "zip", sources) ||
        !ZepJSGetStringArg(cx, args[1], 2, "zip", archive) ||
        (argc > 2 && !ZepJSGetStringArg(cx, args[2], 3, "zip", base)))
        return false;
    if (sources.empty())
        return SetBool(args, false);
    std::vector<ZFPath> items;
    for (const ZFString& source : sources)
        items.emplace_back(ZepAbsolutePath(source));
    ZFPath target(ZepAbsolutePath(archive));
    ZFPath parent = target.branch_path();
    if (!ZFFileUtils::IsDirectory(parent)) {
        ZFString msg;
        msg.format("zip: '%s' does not exist.", parent.native_string().c_str());
        return ZepJSThrowString(cx, msg);
    }
    // A folder as the target gets the archive inside it, under a unique name made from
    // "Archive.zip".
    if (ZFFileUtils::IsDirectory(target))
        target = target / ZFPath(ZFFileUtils::GetUniqueName(target, ZFString("Archive.zip")));
    // Entries are named relative to the base folder: the items' folder as
    // seen from the base leads every name (nothing when it is not inside it).
    ZFPath prefix;
    // The first item's folder decides for the whole archive, and the disk is not consulted. With
    // base "/w", an item "/w/img/a.png" gives the prefix "img"; "/w/a.png" gives "." and
    // "/x/a.png" gives "../x", and both leave the prefix empty.
    if (argc > 2) {
        std::filesystem::path from(ZepAbsolutePath(ZepJSToPlatformPath(base)).c_str());
        std::filesystem::path parent =
            std::filesystem::path(items[0].native_string().c_str()).parent_path();
        std::string relative = parent.lexically_relative(from).string();
        if (!relative.empty() && relative != "." && relative.compare(0, 2, "..") != 0)
            prefix = ZFPath(ZFString(relative.c_str()));
    }
    ZFZipUtils::Zip(target, items, prefix);
    return SetBool(args, true);
}

bool Unzip(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString archive, destination;
    if (!ZepJSCheckArgCount(cx, argc, 2, "unzip") ||
        !ZepJSGetStringArg(cx, args[0], 1, "unzip", archive) ||
        !ZepJSGetStringArg(cx, args[1], 2, "unzip", destination))
        return false;
    // Converted before the tests so that a leading "~" works in them. A missing archive or
    // destination throws, while a failed extraction gives false.
    archive = ZepJSToPlatformPath(archive);
    destination = ZepJSToPlatformPath(destination);
    if (!ZFFileUtils::Exists(ZFPath(archive)))
        return ZepJSThrowString(cx, ZFString("unzip: archive does not exist."));
    if (!ZFFileUtils::IsDirectory(ZFPath(destination)))
        return ZepJSThrowString(
            cx, ZFString("unzip: destination directory does not exist, or it not a directory."));
    // The archive's entries stay inside the destination: names that climb
    // out of it or are absolute make the extraction fail.
    return SetBool(args, ZFZipUtils::Unzip(ZFPath(ZepAbsolutePath(archive)),
                                           ZFPath(ZepAbsolutePath(destination))));
}

// Volume objects.

bool VolumeBytes(JSContext* cx, const JS::CallArgs& args, bool total) {
    // Serves both getters. They sit on the prototype, so the volume is the this object, and its
    // path is read again at each call. 0 is the answer when this is no object or the volume cannot
    // be read. A double holds byte counts exactly up to 2^53.
    args.rval().setNumber(0.0);
    if (!args.thisv().isObject())
        return true;
    JS::RootedObject self(cx, &args.thisv().toObject());
    JS::RootedValue path(cx);
    if (!JS_GetProperty(cx, self, "path", &path))
        return false;
    uint64_t totalBytes = 0, freeBytes = 0;
    if (ZepJSFilesystem::ReadVolume(ZepJSValueToString(cx, path), totalBytes, freeBytes,
                                    time(nullptr)))
        args.rval().setNumber(double(total ? totalBytes : freeBytes));
    return true;
}

bool TotalBytes(JSContext* cx, unsigned argc, JS::Value* vp) {
    return VolumeBytes(cx, JS::CallArgsFromVp(argc, vp), true);
}

bool FreeBytes(JSContext* cx, unsigned argc, JS::Value* vp) {
    return VolumeBytes(cx, JS::CallArgsFromVp(argc, vp), false);
}

bool Volumes(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    // Without a registered prototype the volumes are made with none and so lack totalBytes and
    // freeBytes.
    JS::RootedObject proto(cx, context ? context->FindPrototype(&kVolumeClass) : nullptr);
    JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
    if (!list)
        return false;
    uint32_t index = 0;
    for (const ZFString& path : ZepGetVolumePaths()) {
        // Skipped before index moves on, so the array has no holes.
        if (path == "/Network")
            continue;
        JS::RootedObject volume(cx, JS_NewObjectWithGivenProto(cx, &kVolumeClass, proto));
        JS::RootedString text(cx, volume ? ZepJSNewString(cx, path) : nullptr);
        if (!text || !JS_DefineProperty(cx, volume, "path", text, JSPROP_ENUMERATE) ||
            !JS_SetElement(cx, list, index++, volume))
            return false;
    }
    args.rval().setObject(*list);
    return true;
}

// The trash and recycle bin names share their natives and so behave alike. The numbers are what a
// function's length shows, and the engine does not enforce them: writeFile says 2 yet takes a
// third argument.
const JSFunctionSpec kFilesystemFunctions[] = {
    JS_FN("itemExists", ItemExists, 1, 0),
    JS_FN("getDirectoryContents", GetDirectoryContents, 2, 0),
    JS_FN("isDirectory", IsDirectory, 1, 0),
    JS_FN("reveal", Reveal, 1, 0),
    JS_FN("moveToTrash", MoveToTrash, 1, 0),
    JS_FN("moveToRecycleBin", MoveToTrash, 1, 0),
    JS_FN("getTrashInfo", GetTrashInfo, 0, 0),
    JS_FN("getRecycleBinInfo", GetTrashInfo, 0, 0),
    JS_FN("emptyTrash", EmptyTrash, 0, 0),
    JS_FN("emptyRecycleBin", EmptyTrash, 0, 0),
    JS_FN("openTrash", OpenTrash, 0, 0),
    JS_FN("openRecycleBin", OpenTrash, 0, 0),
    JS_FN("readFile", ReadFile, 2, 0),
    JS_FN("writeFile", WriteFile, 2, 0),
    JS_FN("open", Open, 1, 0),
    JS_FN("getFileInfo", GetFileInfo, 1, 0),
    JS_FN("move", Move, 2, 0),
    JS_FN("copy", Copy, 2, 0),
    JS_FN("getDisplayName", GetDisplayName, 1, 0),
    JS_FN("createDirectory", CreateDirectory, 1, 0),
    JS_FN("remove", Remove, 1, 0),
    JS_FN("getMD5", GetMD5, 1, 0),
    JS_FN("zip", Zip, 3, 0),
    JS_FN("unzip", Unzip, 2, 0),
    JS_FS_END,
};

} // namespace

namespace ZepJSFilesystem {

bool ReadVolume(const ZFString& path, uint64_t& total, uint64_t& free, time_t now) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, VolumeReading>;
    // The cache serves all contexts of the process. The lock covers the query too, so a slow
    // volume makes other callers wait. Entries stay for the life of the process.
    std::lock_guard<std::mutex> lock(mutex);
    VolumeReading& reading = (*cache)[path.c_str()];
    // Any reading, good or failed, is kept for a second: a volume that could
    // not be queried once is asked again later.
    if (reading.when == 0 || now - reading.when > 1) {
        reading.ok = ZepGetVolumeInfo(path, reading.total, reading.free);
        reading.when = now;
    }
    total = reading.total;
    free = reading.free;
    return reading.ok;
}

bool InitClasses(JSContext* cx, JS::HandleObject global) {
    JS::RootedObject fs(cx, JS_NewObject(cx, &kFilesystemClass));
    // volumes is a getter, so the list is built anew at each read and follows volumes that come
    // and go.
    if (!fs || !JS_DefineFunctions(cx, fs, kFilesystemFunctions) ||
        !JS_DefineProperty(cx, fs, "volumes", Volumes, nullptr, kFixed) ||
        !JS_DefineProperty(cx, global, "filesystem", fs, JSPROP_ENUMERATE | JSPROP_READONLY))
        return false;
    JS::RootedObject proto(cx, JS_NewPlainObject(cx));
    if (!proto || !JS_DefineProperty(cx, proto, "totalBytes", TotalBytes, nullptr, kFixed) ||
        !JS_DefineProperty(cx, proto, "freeBytes", FreeBytes, nullptr, kFixed))
        return false;
    // Has to happen before a script first reads volumes, which looks the prototype up by class.
    if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
        context->AddPrototype(&kVolumeClass, proto);
    return true;
}

} // namespace ZepJSFilesystem
