// The converter's path and platform functions, called in this process.
#include "ConverterTestSupport.h"
#include "ConverterUtilities.h"
#include "ZFFileUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Copies by size rather than up to the first zero byte, so stray bytes after a terminator would
// show in a comparison.
std::string S(const ZFString& s) {
    return std::string(s.c_str(), s.size());
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; a string literal
    // does. The old value is copied because the setenv that follows may invalidate what getenv
    // returned.
    ScopedEnv(const char* name, const std::string& value) : fName(name) {
        if (const char* old = getenv(name)) {
            fHad = true;
            fOld = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset is removed again rather than left empty, since programs can
        // tell the two apart.
        if (fHad)
            setenv(fName, fOld.c_str(), 1);
        else
            unsetenv(fName);
    }

private:
    const char* fName;
    bool fHad = false;
    std::string fOld;
};

} // namespace

// The table fixes the edge cases: a trailing slash does not count as an empty last part, a bare
// name has an empty parent, and the root is its own terminal.
TEST(ConverterUtilities, PathParentsAndTerminals) {
    const struct {
        const char* path;
        const char* parent;
        const char* terminal;
    } cases[] = {
        {"/a/b/c.zep", "/a/b", "c.zep"},
        {"/a/b/", "/a", "b"},
        {"relative/x", "relative", "x"},
        {"x", "", "x"},
        {"/", "", "/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(ZepGetPathParent(ZFString(c.path))), c.parent) << c.path;
        EXPECT_EQ(S(ZepGetPathTerminal(ZFString(c.path))), c.terminal) << c.path;
    }
}

TEST(ConverterUtilities, TextFilesDigestsAndTheCurrentFolder) {
    convtest::TempDir scratch;
    const std::string file = scratch / "text.txt";
    // The first text has 32 characters and the second 3, so a write that did not truncate would
    // leave 29 old characters behind "abc".
    convtest::WriteFileBytes(file, "a much longer text than the next");
    ASSERT_TRUE(ZepWriteTextFile(ZFString(file.c_str()), ZFString("abc")));
    EXPECT_EQ(convtest::ReadFileBytes(file), "abc"); // replaced, not overwritten in place
    EXPECT_EQ(S(ZepGetMD5ForFile(ZFString(file.c_str()))), "900150983cd24fb0d6963f7d28e17f72");
    // A missing file gives an empty digest, and a path whose folders do not exist makes the write
    // return false.
    EXPECT_TRUE(ZepGetMD5ForFile(ZFString((scratch / "missing").c_str())).empty());
    EXPECT_FALSE(ZepWriteTextFile(ZFString((scratch / "no/such/folder").c_str()), ZFString("x")));

    const ZFString before = ZepGetCurrentDirectory();
    ZepSetCurrentDirectory(ZFString(scratch.path().c_str()));
    // The system reports the working folder with symbolic links resolved, so the scratch path is
    // made canonical before comparing.
    EXPECT_EQ(fs::path(S(ZepGetCurrentDirectory())), fs::canonical(scratch.path()));
    ZepSetCurrentDirectory(ZFString((scratch / "missing").c_str())); // stays
    EXPECT_EQ(fs::path(S(ZepGetCurrentDirectory())), fs::canonical(scratch.path()));
    // The working folder belongs to the whole process. It is put back before scratch is deleted,
    // or later tests would start in a folder that is gone.
    ZepSetCurrentDirectory(before);
    EXPECT_EQ(S(ZepGetCurrentDirectory()), S(before));
}

TEST(ConverterUtilities, PlatformFactsAndUserFolders) {
    // The data folder must be named before anything reads it: it is read once
    // per process.
    convtest::TempDir scratch;
    const std::string data = scratch / "data";
    // Declared after scratch, so the variable is restored before the folder it points into is
    // removed.
    ScopedEnv dataHome("XDG_DATA_HOME", data);

    // Both strings start with text that no right answer contains, so a call that leaves one
    // untouched is noticed.
    ZFString value("junk"), extra("junk");
    ZepGetPlatformInfo(kZepPlatformName, value, extra);
    EXPECT_EQ(S(value), "linux");
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    int major = 0, minor = 0, patch = 0;
    // Text after the numbers, such as a distribution suffix, is ignored, and a missing part stays
    // 0.
    sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
    // The version is packed as major, minor and patch in steps of 256. Release 5.15.133 gives
    // 327680 + 3840 + 133 = 331653. A patch above 255 counts as 255, so it cannot spill into the
    // minor part.
    EXPECT_EQ(S(extra), std::to_string(major * 65536 + minor * 256 + std::min(patch, 255)));

    // Every folder selector names a folder and gives no extra.
    for (int which = 1; which <= 9; ++which) {
        value = "junk";
        extra = "junk";
        ZepGetPlatformInfo(static_cast<ZEP_PLATFORM_INFO>(which), value, extra);
        EXPECT_FALSE(value.empty()) << which;
        EXPECT_EQ(value.c_str()[0], '/') << which;
        EXPECT_TRUE(extra.empty()) << which;
    }
    ZepGetPlatformInfo(kZepApplicationsFolder, value, extra);
    EXPECT_EQ(S(value), data + "/applications");
    ZepGetPlatformInfo(kZepTrashFolder, value, extra);
    EXPECT_EQ(S(value), data + "/Trash/files");
    ZepGetPlatformInfo(kZepDesktopFolder, value, extra);
    ZFString desktop;
    ZepGetPlatformInfo(kZepUserDesktopFolder, desktop, extra);
    EXPECT_EQ(S(desktop), S(value));

    // The widgets folder is made where the engine keeps it.
    ZepGetPlatformInfo(kZepWidgetsFolder, value, extra);
    EXPECT_EQ(S(value), data + "/Pelmo Tessellar/Widgets");
    // Asking for this folder also creates it, together with the data folder that the test never
    // made.
    EXPECT_TRUE(fs::is_directory(S(value)));
    EXPECT_TRUE(extra.empty());
    ZFPath support;
    ASSERT_TRUE(
        ZFFileUtils::GetStandardDirectoryPath(ZFFileUtils::kApplicationSupportDirectory, support));
    EXPECT_EQ(S(support.native_string()), data);

    // Selectors without an answer must clear both strings instead of leaving the caller's old
    // text.
    for (int which : {11, 12, -1, 1000}) {
        value = "junk";
        extra = "junk";
        ZepGetPlatformInfo(static_cast<ZEP_PLATFORM_INFO>(which), value, extra);
        EXPECT_TRUE(value.empty()) << which;
        EXPECT_TRUE(extra.empty()) << which;
    }
}

// Walks down the fallbacks in order: the engine's folder, "Widgets" in the temporary folder, then
// the temporary folder itself. The steps build on each other, so their order matters.
TEST(ConverterUtilities, WidgetsFolderFallsBackToTheTemporaryFolder) {
    convtest::TempDir scratch;
    const std::string temporary = scratch / "tmp";
    fs::create_directory(temporary);
    const ZFString tmp(temporary.c_str());

    // Made in full where the folders above it are missing.
    EXPECT_EQ(S(ConverterWidgetsFolder(ZFString((scratch / "a/b").c_str()), tmp)),
              scratch / "a/b/Pelmo Tessellar/Widgets");
    // The engine's folder cannot be made: "Widgets" in the temporary folder.
    convtest::WriteFileBytes(scratch / "plain file", "x");
    // A regular file cannot have folders below it, so creation fails here even for a privileged
    // user, which a read-only folder would not ensure.
    EXPECT_EQ(S(ConverterWidgetsFolder(ZFString((scratch / "plain file").c_str()), tmp)),
              temporary + "/Widgets");
    EXPECT_EQ(S(ConverterWidgetsFolder(ZFString(), tmp)), temporary + "/Widgets");
    // Nor "Widgets" there: the temporary folder itself.
    fs::remove(temporary + "/Widgets");
    // The calls above left a "Widgets" folder here. A file in its place blocks the second choice
    // as well.
    convtest::WriteFileBytes(temporary + "/Widgets", "x");
    EXPECT_EQ(S(ConverterWidgetsFolder(ZFString(), tmp)), temporary);
    // "Widgets" in the engine's folder taken by a file: the same.
    fs::create_directories(scratch / "c/Pelmo Tessellar");
    convtest::WriteFileBytes(scratch / "c/Pelmo Tessellar/Widgets", "x");
    // The file put at "Widgets" in the temporary folder is still there, so the answer is again the
    // temporary folder itself.
    EXPECT_EQ(S(ConverterWidgetsFolder(ZFString((scratch / "c").c_str()), tmp)), temporary);
}
