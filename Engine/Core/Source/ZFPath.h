// ZFPath: the path value of the whole system, held as text in portable form
// ("/" separators) with its root split out. Everything but make_absolute works
// on the text alone: "." and ".." are never resolved and repeated separators
// are never merged.
#pragma once

#include "ZFString.h"

class ZFPath {
public:
    ZFPath() = default;
    ZFPath(const ZFString& text);
    ZFPath(const ZFPath&) = default;
    ZFPath& operator=(const ZFPath&) = default;
    ZFPath& operator=(const ZFString& text);

    // Both are the same text here; hand native_string to the file system and
    // use portable_string for anything stored or compared.
    ZFString native_string() const { return fPath; }
    ZFString portable_string() const { return fPath; }

    ZFString root_name() const { return fRootName; }
    ZFString root_directory() const { return fRootDirectory; }
    ZFString root_path() const { return fRootName + fRootDirectory; }
    ZFString relative_path() const;

    bool has_root_name() const { return !fRootName.empty(); }
    bool has_root_directory() const { return !fRootDirectory.empty(); }
    bool has_relative_path() const { return !relative_path().empty(); }
    bool is_complete() const { return has_root_directory(); }

    ZFString leaf() const;
    ZFString basename() const;
    ZFPath branch_path() const;

    // The text after the last "." anywhere in the path (not only in the leaf).
    ZFString extension() const;
    // Whether the text ends with `ext` (a "." is put in front when missing),
    // without regard to case.
    bool has_extension(const ZFString& ext) const;
    ZFPath& trim_extension();
    // Removes `ext` (a "." is put in front when missing) from the end of the
    // path when the path ends with it spelled with the same letter case; a
    // path whose ending differs only in case stays as it is.
    ZFPath& trim_extension(const ZFString& ext);
    // Replaces the path by its parent (branch_path).
    ZFPath& trim_component();
    void clear();
    // Appends `ext` as it stands; callers pass the dot themselves.
    ZFPath& append_extension(const ZFString& ext);

    ZFPath& append_component(const ZFPath& p);
    ZFPath& append_component(const ZFString& text);
    ZFPath& operator/=(const ZFPath& p) { return append_component(p); }
    ZFPath operator/(const ZFPath& p) const;

    void normalize();
    void determine_root_elements();

    // Makes a relative path absolute against the current working directory
    // ("~" against the home directory) and resolves links. When the current
    // directory cannot be determined the path is left as it is.
    ZFPath& make_absolute();

    // Case-insensitive comparison of the path texts: '/Users/A/x' equals
    // '/users/a/X'. This is a comparison of names, not of files.
    bool operator==(const ZFPath& other) const;

    // Case-sensitive comparison of the path texts: use this wherever the
    // question is whether two paths name the same file, since the file systems
    // here distinguish case.
    bool same_path(const ZFPath& other) const;

    // Prints a walk through the path operations on two sample paths to
    // standard output, for a look at how they behave; always true.
    static bool RunTests();

private:
    ZFString fRootName;
    ZFString fRootDirectory;
    ZFString fPath;
};
