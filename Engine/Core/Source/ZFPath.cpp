/*
 * Keeps a path as one string plus root fields derived from it, and answers or edits by searching
 * that string for its last slash or dot. Construction from text, assignment of text and
 * append_component pass through normalize, which recomputes the root that relative_path strips and
 * that leaf and branch_path build on. The extension edits change the string directly and leave the
 * root fields alone. Of the path operations, only make_absolute looks beyond the text, through
 * getcwd and ZepResolvePath.
 */
#include "ZFPath.h"
#include "ZepResolvePath.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr unsigned long kSlash = '/';
constexpr unsigned long kBackslash = '\\';
constexpr unsigned long kDot = '.';

// The process's current working directory, or an empty string when it cannot
// be determined (it was removed, or its path is unreachable).
ZFString CurrentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return ZFString(buffer.c_str());
        // ERANGE means only that the path did not fit, so the buffer doubles (256, 512, 1024) and
        // the call is repeated. Any other error would recur, so it ends the loop.
        if (errno != ERANGE)
            return ZFString();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

ZFPath::ZFPath(const ZFString& text) : fPath(text) {
    normalize();
}

ZFPath& ZFPath::operator=(const ZFString& text) {
    fPath = text;
    normalize();
    return *this;
}

void ZFPath::normalize() {
    fPath.replace(kBackslash, kSlash);
    // The root must be current before the test below, because has_relative_path strips it from the
    // text. "/etc/" leaves "etc/" and becomes "/etc", while a bare "/" leaves nothing and keeps
    // its slash.
    determine_root_elements();
    if (has_relative_path() && fPath.ends_with(ZFString("/")))
        fPath.erase(fPath.length() - 1, 1);
}

void ZFPath::determine_root_elements() {
    // The root name stays empty for every text, so "c:/x" has no root and counts as relative.
    fRootName.clear();
    fRootDirectory.clear();
    if (!fPath.empty() && fPath[0] == kSlash)
        fRootDirectory = "/";
}

ZFString ZFPath::relative_path() const {
    ZFString root = root_path();
    if (!root.empty() && fPath.find(root, 0) == 0)
        return fPath.substr(root.length(), -1);
    return fPath;
}

ZFString ZFPath::leaf() const {
    if (fPath.empty())
        return ZFString();
    ZFString relative = relative_path();
    // "/foo/bar" and "foo/bar" both give "bar". With nothing after the root, the root itself is
    // the leaf, so "/" gives "/".
    if (!relative.empty()) {
        int slash = relative.rfind(kSlash, -1);
        return slash < 0 ? relative : relative.substr(slash + 1, -1);
    }
    if (!fRootDirectory.empty())
        return fRootDirectory;
    return fRootName;
}

ZFString ZFPath::basename() const {
    ZFString name = leaf();
    int dot = name.rfind(kDot, -1);
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives an empty string.
    return dot < 0 ? name : name.substr(0, dot);
}

ZFPath ZFPath::branch_path() const {
    if (fPath.empty())
        return ZFPath();
    ZFString relative = relative_path();
    if (!relative.empty()) {
        // The slash is searched for after the root, so the root survives: "/foo/bar" gives "/foo",
        // and "/foo" gives "/". A lone "foo" has an empty parent.
        int slash = relative.rfind(kSlash, -1);
        ZFString parent = slash < 0 ? ZFString() : relative.substr(0, slash);
        return ZFPath(fRootName + fRootDirectory + parent);
    }
    if (!fRootDirectory.empty())
        return ZFPath(fRootName);
    return ZFPath();
}

ZFString ZFPath::extension() const {
    int dot = fPath.rfind(kDot, -1);
    return dot < 0 ? ZFString() : fPath.substr(dot + 1, -1);
}

bool ZFPath::has_extension(const ZFString& ext) const {
    ZFString probe = ext.starts_with(ZFString(".")) ? ext : ZFString(".") + ext;
    return fPath.ends_with_nocase(probe);
}

ZFPath& ZFPath::trim_extension() {
    int dot = fPath.rfind(kDot, -1);
    if (dot >= 0)
        fPath.erase(dot, -1);
    return *this;
}

ZFPath& ZFPath::trim_extension(const ZFString& ext) {
    const ZFString probe = ext.starts_with(ZFString(".")) ? ext : ZFString(".") + ext;
    if (fPath.ends_with(probe))
        fPath.erase(fPath.length() - probe.length(), -1);
    return *this;
}

ZFPath& ZFPath::trim_component() {
    *this = branch_path();
    return *this;
}

void ZFPath::clear() {
    fRootName.clear();
    fRootDirectory.clear();
    fPath.clear();
}

ZFPath& ZFPath::append_extension(const ZFString& ext) {
    fPath += ext;
    return *this;
}

ZFPath& ZFPath::append_component(const ZFPath& p) {
    // A path that is only "/" already ends in its separator, and an empty path must not gain one,
    // or appending "foo" would make it absolute. An appended "/bar" does not replace the path:
    // "foo" becomes "foo//bar".
    if (has_relative_path() || (!has_root_directory() && has_root_name()))
        fPath += ZFString("/");
    fPath += p.fPath;
    normalize();
    return *this;
}

ZFPath& ZFPath::append_component(const ZFString& text) {
    return append_component(ZFPath(text));
}

ZFPath ZFPath::operator/(const ZFPath& p) const {
    ZFPath joined(*this);
    joined.append_component(p);
    return joined;
}

ZFPath& ZFPath::make_absolute() {
    // A rooted path returns here without reaching ZepResolvePath, so its links stay unresolved.
    if (has_root_directory()) {
        normalize();
        return *this;
    }

    ZFString absolute;
    if (fPath.starts_with(ZFString("~"))) {
        absolute = fPath; // the leading tilde is expanded by the resolution below
    } else {
        ZFString cwd = CurrentDirectory();
        if (cwd.empty())
            return *this;
        absolute = cwd;
        if (!fPath.empty()) {
            // A working directory of "/" already ends with the separator, and a second one would
            // give "//foo".
            if (!absolute.ends_with(ZFString("/")))
                absolute += ZFString("/");
            absolute += fPath;
        }
    }

    fPath = ZepResolvePath(absolute);
    normalize();
    return *this;
}

bool ZFPath::operator==(const ZFPath& other) const {
    return fPath.compare(other.fPath, ZFString::kCaseInsensitive) == 0;
}

bool ZFPath::same_path(const ZFPath& other) const {
    return fPath.compare(other.fPath, ZFString::kCaseSensitive) == 0;
}

bool ZFPath::RunTests() {
    auto header = [](const ZFPath& path) {
        printf("ZFPath Tester\n");
        printf("testPath: %s\n", path.portable_string().c_str());
    };
    auto show = [](const char* operation, const char* argument, const ZFString& result) {
        printf("testPath.%s(%s): %s\n", operation, argument, result.c_str());
    };
    auto yesNo = [](bool value) { return ZFString(value ? "YES" : "NO"); };

    // The trimming calls change path itself, so each line printed starts from the previous result:
    // "/foo/bar/baz", then "/foo/bar", then "/foo/bar/bingle".
    ZFPath path(ZFString("/foo/bar/baz.boof"));
    header(path);
    show("has_extension", ".boof", yesNo(path.has_extension(ZFString(".boof"))));
    show("has_extension", "boof", yesNo(path.has_extension(ZFString("boof"))));
    show("extension", "", path.extension());
    show("trim_extension", ".boof", path.trim_extension(ZFString(".boof")).portable_string());
    show("trim_extension", "boof", path.trim_extension(ZFString("boof")).portable_string());
    show("trim_extension", "", path.trim_extension().portable_string());
    show("trim_component", "", path.trim_component().portable_string());
    show("append_component", "bingle", path.append_component(ZFString("bingle")).portable_string());

    path = ZFString("/etc/");
    header(path);
    show("has_extension", ".boof", yesNo(path.has_extension(ZFString(".boof"))));
    show("extension", "", path.extension());
    show("trim_extension", ".boof", path.trim_extension(ZFString(".boof")).portable_string());
    show("trim_extension", "", path.trim_extension().portable_string());
    show("trim_component", "", path.trim_component().portable_string());
    return true;
}
