// The file form of the secret store (no Secret Service runs on the test bus).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ZepSecretStore.h"

namespace fs = std::filesystem;

namespace {

// Points the store at a directory named after the process, so tests neither read nor change the
// user's own secrets.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("secret-store-test-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same number may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        if (ZepSecretStore::UsesSecretService())
            GTEST_SKIP() << "a Secret Service runs: the file store is not used";
        // The path is asked for after XDG_CONFIG_HOME is set, since it has to lie in the test
        // directory.
        file = ZepSecretStore::GetFilePath().c_str();
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    static std::string Find(const char* kind, const char* key) {
        ZFString out;
        if (!ZepSecretStore::Lookup(ZFString(kind), ZFString(key), out))
            return "<none>";
        return std::string(out.c_str(), out.size());
    }
    fs::path dir;
    std::string file;
};

TEST_F(SecretStoreTest, SecretsRoundTripAndStayApart) {
    EXPECT_EQ(Find("web", "h:80 r"), "<none>");
    EXPECT_FALSE(fs::exists(file)); // a look-up creates nothing
    // The entries are easily confused: ports 80 and 8080, one key under two kinds, and secrets
    // that are empty, blank or hold a line break.
    struct {
        const char* kind;
        const char* key;
        const char* secret;
    } const entries[] = {
        {"web", "h:80 r", "ann\npass word"},        {"web", "h:8080 r", "bob\nother"},
        {"pref", "h:80 r", "same key, other kind"}, {"pref", "domain/Pref-empty", ""},
        {"pref", "domain/Pref-blank", " \t "},
    };
    for (const auto& e : entries)
        ASSERT_TRUE(ZepSecretStore::Store(ZFString(e.kind), ZFString(e.key), ZFString(e.secret)));
    for (const auto& e : entries)
        EXPECT_EQ(Find(e.kind, e.key), e.secret) << e.kind << " " << e.key;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits; 0600 lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Removal goes by the exact kind and key, so the 8080 entry stays.
    ZepSecretStore::Remove(ZFString("web"), ZFString("h:80 r"));
    EXPECT_EQ(Find("web", "h:80 r"), "<none>");
    EXPECT_EQ(Find("web", "h:8080 r"), "bob\nother");
    EXPECT_EQ(Find("pref", "domain/Pref-empty"), "");
}

// A damaged file loses only its damaged lines, and a file that others could
// read is replaced by a private one at the next write.
TEST_F(SecretStoreTest, DamagedAndOpenFiles) {
    ASSERT_TRUE(ZepSecretStore::Store(ZFString("web"), ZFString("k"), ZFString("kept")));
    {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        // The explicit length of 3 is needed because the string starts with a null byte, which
        // would otherwise end it at once.
        out << "garbage\n\n!!! ### $$$ %%%\n" << std::string("\0\xff\n", 3) << "d2Vi\n";
    }
    chmod(file.c_str(), 0644);
    EXPECT_EQ(Find("web", "k"), "kept");
    // Adding an entry has to carry over the good one and bring the mode from 0644 back to 0600.
    ASSERT_TRUE(ZepSecretStore::Store(ZFString("web"), ZFString("n"), ZFString("new")));
    EXPECT_EQ(Find("web", "k"), "kept");
    EXPECT_EQ(Find("web", "n"), "new");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
