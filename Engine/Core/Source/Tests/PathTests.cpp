/*
 * These tests pin down how a path's text is normalised, split, joined, trimmed, compared and made
 * absolute. Table-driven tests cover the operations on text alone, which need no file to exist.
 * The fixture ZFPathOnDisk supplies a fresh current directory for make_absolute and
 * ZepResolvePath, whose results depend on that directory, the home directory and symbolic links.
 * Trimming and appending change the path they are called on and return it, so calls can be
 * chained.
 */
#include "ZFPath.h"
#include "ZepResolvePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Copies the text into a std::string, so that comparisons go by content and failures print
// readable text.
std::string S(const ZFString& s) {
    return s.c_str();
}
} // namespace

// Normalising turns backslashes into slashes and drops one trailing slash unless it is the whole
// path. Doubled slashes are not merged: "/a//" loses one slash and stays "/a/", whose leaf is
// empty and whose branch is "/a".
TEST(ZFPath, PartsOfPaths) {
    const struct {
        const char* input;
        const char* text;
        const char* rootDirectory;
        const char* relative;
        const char* leaf;
        const char* basename;
        // The extension is what follows the last dot of the whole path, even across a slash:
        // "/a.b/c" gives "b/c". The basename is cut from the leaf alone, so there it is "c".
        const char* extension;
        const char* branch;
    } cases[] = {
        {"", "", "", "", "", "", "", ""},
        {"C:\\dir\\file.txt", "C:/dir/file.txt", "", "C:/dir/file.txt", "file.txt", "file", "txt",
         "C:/dir"},
        {"a/b/", "a/b", "", "a/b", "b", "b", "", "a"},
        {"/a//", "/a/", "/", "a/", "", "", "", "/a"},
        {"//", "/", "/", "", "/", "/", "", ""},
        {"/", "/", "/", "", "/", "/", "", ""},
        {"/a/./b/../c", "/a/./b/../c", "/", "a/./b/../c", "c", "c", "/c", "/a/./b/.."},
        {"~/Library", "~/Library", "", "~/Library", "Library", "Library", "", "~"},
        {"/a", "/a", "/", "a", "a", "a", "", "/"},
        {"a", "a", "", "a", "a", "a", "", ""},
        {"/x/.hidden", "/x/.hidden", "/", "x/.hidden", ".hidden", "", "hidden", "/x"},
        {"/a.b/c", "/a.b/c", "/", "a.b/c", "c", "c", "b/c", "/a.b"},
        {"/w/Clock.widget/x.tar.gz", "/w/Clock.widget/x.tar.gz", "/", "w/Clock.widget/x.tar.gz",
         "x.tar.gz", "x.tar", "gz", "/w/Clock.widget"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ZFPath p{ZFString(c.input)};
        EXPECT_EQ(S(p.portable_string()), c.text);
        EXPECT_EQ(S(p.native_string()), c.text);
        // There is no root name even for "C:/dir/file.txt"; a drive letter counts as part of a
        // relative path.
        EXPECT_EQ(S(p.root_name()), "");
        EXPECT_EQ(S(p.root_directory()), c.rootDirectory);
        EXPECT_EQ(S(p.root_path()), c.rootDirectory);
        // A path is complete exactly when its root directory is not empty, so "~/Library" is not
        // complete.
        EXPECT_EQ(p.is_complete(), *c.rootDirectory != 0);
        EXPECT_EQ(S(p.relative_path()), c.relative);
        EXPECT_EQ(p.has_relative_path(), *c.relative != 0);
        EXPECT_EQ(S(p.leaf()), c.leaf);
        EXPECT_EQ(S(p.basename()), c.basename);
        EXPECT_EQ(S(p.extension()), c.extension);
        EXPECT_EQ(S(p.branch_path().portable_string()), c.branch);
    }
}

// Joining puts one slash between two parts that are not empty, unless the base already ends in
// one, as "/" does. A slash that leads the component is kept, so "x" and "/a" give "x//a". An
// empty part adds no slash.
TEST(ZFPath, AppendingComponents) {
    const struct {
        const char* base;
        const char* component;
        const char* joined;
    } cases[] = {
        {"", "a", "a"},   {"/", "a", "/a"},        {"/x", "a", "/x/a"},  {"x", "/a", "x//a"},
        {"/x", "", "/x"}, {"x", "b\\c/", "x/b/c"}, {"/x/", "a", "/x/a"}, {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.component);
        ZFPath p{ZFString(c.base)};
        ZFPath q = p / ZFPath(ZFString(c.component));
        EXPECT_EQ(S(q.portable_string()), c.joined);
        // The / operator has to leave its left operand alone, so p is compared with a path newly
        // built from the same text.
        EXPECT_EQ(S(p.portable_string()), S(ZFPath(ZFString(c.base)).portable_string()));
        p /= ZFPath(ZFString(c.component));
        EXPECT_EQ(S(p.portable_string()), c.joined);
        ZFPath r{ZFString(c.base)};
        // The /= operator and append_component have to agree with / on every row.
        r.append_component(ZFString(c.component));
        EXPECT_EQ(S(r.portable_string()), c.joined);
    }
}

TEST(ZFPath, Extensions) {
    ZFPath p{ZFString("/foo/bar/baz.boof")};
    EXPECT_TRUE(p.has_extension(ZFString("boof")));
    EXPECT_TRUE(p.has_extension(ZFString(".boof")));
    EXPECT_TRUE(p.has_extension(ZFString("BOOF")));
    // A leading dot in the argument is optional, but a trailing one is not ignored.
    EXPECT_FALSE(p.has_extension(ZFString("oof.")));
    EXPECT_FALSE(p.has_extension(ZFString("baz")));
    EXPECT_TRUE(ZFPath(ZFString("x.ZEP")).has_extension(ZFString("zep")));

    ZFPath w{ZFString("/w/x")};
    // No dot is added for the caller: "zep" gives "/w/xzep". The second call works on that changed
    // path and gives "/w/xzep.zep".
    EXPECT_EQ(S(w.append_extension(ZFString("zep")).portable_string()), "/w/xzep");
    EXPECT_EQ(S(w.append_extension(ZFString(".zep")).portable_string()), "/w/xzep.zep");

    // Without an argument the cut is at the last dot of the whole path, so "/a.b/c" becomes "/a".
    // "/a/.x" becomes "/a/", with the trailing slash left in place.
    const struct {
        const char* input;
        const char* trimmed;
    } trims[] = {
        {"/a/b.zep", "/a/b"}, {"/a.b/c", "/a"}, {"/a/.x", "/a/"}, {"/a/b", "/a/b"}, {"", ""}};
    for (const auto& t : trims) {
        ZFPath q{ZFString(t.input)};
        EXPECT_EQ(S(q.trim_extension().portable_string()), t.trimmed) << t.input;
    }
}

TEST(ZFPath, AssignmentNormalizesTextButCopiesKeepFieldsAsTheyStand) {
    ZFPath p;
    p = ZFString("\\x\\y\\");
    EXPECT_EQ(S(p.portable_string()), "/x/y");
    EXPECT_EQ(S(p.root_directory()), "/");

    ZFPath trimmed{ZFString("/a/.x")};
    trimmed.trim_extension(); // '/a/' is kept without normalizing again
    ZFPath copy(trimmed);
    EXPECT_EQ(S(copy.portable_string()), "/a/");
    copy.normalize();
    EXPECT_EQ(S(copy.portable_string()), "/a");
}

TEST(ZFPath, EqualityIgnoresCaseButSamePathDoesNot) {
    ZFPath a{ZFString("/Users/A/x")}, b{ZFString("/users/a/X")}, c{ZFString("/users/a/y")};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a.same_path(b));
    // same_path regards letter case, but compares normalised text: the trailing slash is gone
    // before the comparison.
    EXPECT_TRUE(a.same_path(ZFPath(ZFString("/Users/A/x/"))));
    EXPECT_TRUE(ZFPath() == ZFPath(ZFString("")));
}

// Makes a new temporary directory the current one for each test and removes it afterwards.
class ZFPathOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zfpath-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable string.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // make_absolute resolves links, so the expected paths have to start from a directory
        // without any; the temporary directory itself may be reached through one.
        fDir = fs::canonical(pattern);
        fSaved = fs::current_path();
        fs::current_path(fDir);
    }
    void TearDown() override {
        // The old current directory comes back first, so the process does not stand in a directory
        // that is being removed.
        fs::current_path(fSaved);
        fs::remove_all(fDir);
    }
    fs::path fDir;
    fs::path fSaved;
};

TEST_F(ZFPathOnDisk, MakeAbsoluteUsesTheCurrentDirectoryHomeAndLinks) {
    ZFPath empty;
    EXPECT_EQ(S(empty.make_absolute().portable_string()), fDir.string());

    ZFPath relative{ZFString("sub/file.txt")};
    EXPECT_EQ(S(relative.make_absolute().portable_string()), (fDir / "sub/file.txt").string());
    EXPECT_TRUE(relative.is_complete());

    ZFPath dotted{ZFString("./a/../b")};
    // The dots are worked out although no directory "a" exists.
    EXPECT_EQ(S(dotted.make_absolute().portable_string()), (fDir / "b").string());

    fs::create_directory(fDir / "real");
    fs::create_directory_symlink(fDir / "real", fDir / "link");
    ZFPath linked{ZFString("link")};
    EXPECT_EQ(S(linked.make_absolute().portable_string()), (fDir / "real").string());

    ZFPath absolute{ZFString("/already//there/")};
    // A path that is already absolute is only normalised: its doubled slash stays, where
    // ZepResolvePath would merge it.
    EXPECT_EQ(S(absolute.make_absolute().portable_string()), "/already//there");

    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    ZFPath tilde{ZFString("~/Library")};
    // A tilde path counts as relative until make_absolute, which then puts the home directory in
    // front and not the current one.
    EXPECT_FALSE(tilde.has_root_directory());
    tilde.make_absolute();
    EXPECT_EQ(S(tilde.portable_string()),
              S(ZepResolvePath(ZFString((std::string(home) + "/Library").c_str()))));
    EXPECT_TRUE(tilde.is_complete());
}

TEST_F(ZFPathOnDisk, ResolvePathStandardizes) {
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    // fs::canonical throws for a path that does not exist, so a missing home directory is expected
    // back as it is spelled.
    std::string resolvedHome = fs::exists(home) ? fs::canonical(home).string() : home;
    // Absolute paths are cleaned up even where nothing exists, and "/.." stays at the root.
    // "rel/../x" and a tilde with an unknown user come back unchanged, while "." becomes the
    // current directory.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {".", fDir.string()},
        {"/nonexistent-zf//a/./b/../c/", "/nonexistent-zf/a/c"},
        {"/..", "/"},
        {"rel/../x", "rel/../x"},
        {"~", resolvedHome},
        {"~no-such-user-zf/x", "~no-such-user-zf/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(ZepResolvePath(ZFString(c.input.c_str()))), c.expected) << c.input;
}

TEST(ZFPath, TrimmingExtensionsComponentsAndAll) {
    // The dot is cut along with the extension whether or not the argument has one: "/a/b.tar.gz"
    // with "gz" gives "/a/b.tar". The path "zep" has no dot and stays whole.
    const struct {
        const char* path;
        const char* ext;
        const char* result;
    } cases[] = {
        {"/a/b.zep", ".zep", "/a/b"},
        {"/a/b.zep", "zep", "/a/b"},
        // Only the same spelling is cut; another letter case leaves the path.
        {"/a/b.ZEP", ".zep", "/a/b.ZEP"},
        {"/a/b.zep", ".txt", "/a/b.zep"},
        // An earlier occurrence is never where the cut is made.
        {"/x.zep/b.ZEP", ".zep", "/x.zep/b.ZEP"},
        {"/a/b.tar.gz", "gz", "/a/b.tar"},
        {"zep", ".zep", "zep"},
    };
    for (const auto& c : cases) {
        ZFPath path{ZFString(c.path)};
        EXPECT_EQ(S(path.trim_extension(ZFString(c.ext)).portable_string()), c.result)
            << c.path << " " << c.ext;
    }

    ZFPath path{ZFString("/a/b/c")};
    EXPECT_EQ(S(path.trim_component().portable_string()), "/a/b");
    // The path is "/a/b" by now, so two more cuts go through "/a" to "/".
    EXPECT_EQ(S(path.trim_component().trim_component().portable_string()), "/");
    path.clear();
    EXPECT_EQ(S(path.portable_string()), "");
    EXPECT_FALSE(path.has_root_directory());
    // After clear the path is empty, so the component is appended without a slash in front.
    EXPECT_EQ(S(path.append_component(ZFString("x")).portable_string()), "x");
}

TEST(ZFPath, SelfTestWalksThroughTheOperations) {
    // RunTests reports on standard output, so the capture has to start before it; the text and
    // order of its lines are compared exactly.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ZFPath::RunTests());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZFPath Tester\n"
              "testPath: /foo/bar/baz.boof\n"
              "testPath.has_extension(.boof): YES\n"
              "testPath.has_extension(boof): YES\n"
              "testPath.extension(): boof\n"
              "testPath.trim_extension(.boof): /foo/bar/baz\n"
              "testPath.trim_extension(boof): /foo/bar/baz\n"
              "testPath.trim_extension(): /foo/bar/baz\n"
              "testPath.trim_component(): /foo/bar\n"
              "testPath.append_component(bingle): /foo/bar/bingle\n"
              "ZFPath Tester\n"
              // The sample "/etc/" is normalised as every path is.
              "testPath: /etc\n"
              "testPath.has_extension(.boof): NO\n"
              "testPath.extension(): \n"
              "testPath.trim_extension(.boof): /etc\n"
              "testPath.trim_extension(): /etc\n"
              "testPath.trim_component(): /\n");
}
