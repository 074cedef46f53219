// Shared pieces of the plug-in tests: a scratch folder that the user folders
// of the plug-in (XDG variables) point into for the test's duration, and file
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Linux/PluginPlatform.h"

namespace fs = std::filesystem;

// The whole test program sees a documents folder of its own, set before the
// first test makes a file object (which fixes the widgets folder for the
// process): nothing a test writes or installs as widgets lands in the real
// documents folder of whoever runs the tests. A copy of the program started
// for a death test inherits the folder through the environment and leaves
// it to the program that made it.
class PrivateDocumentsFolder : public testing::Environment {
public:
    void SetUp() override {
        static const char kVariable[] = "PINST_TEST_DOCUMENTS";
        if (const char* inherited = std::getenv(kVariable)) {
            PluginSetDocumentsFolder(inherited);
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "pinstmac-documents-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fRoot = pattern;
        std::string documents = (fRoot / "Documents").string();
        setenv(kVariable, documents.c_str(), 1);
        PluginSetDocumentsFolder(documents);
    }
    void TearDown() override {
        PluginSetDocumentsFolder(std::string());
        if (fRoot.empty())
            return;
        unsetenv("PINST_TEST_DOCUMENTS");
        std::error_code ignored;
        fs::remove_all(fRoot, ignored);
    }

private:
    fs::path fRoot;
};

inline testing::Environment* const kPrivateDocumentsFolder =
    testing::AddGlobalTestEnvironment(new PrivateDocumentsFolder);

// A folder of its own in the temporary folder (TMPDIR), removed with all it
// holds when the object goes, after a failed assertion too. Empty when it
// could not be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return;
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            fPath = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!fPath.empty())
            fs::remove_all(fPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return fPath; }
    bool Made() const { return !fPath.empty(); }

private:
    fs::path fPath;
};

// Each test gets cache, state and configuration folders of its own. A copy
// of the program started for a death test runs the fixture's set-up again
// and ends without its tear-down: it takes the folder of the test that
// started it (through the environment) and leaves it to that test.
class PluginFolders : public testing::Test {
protected:
    void SetUp() override {
        static const char kVariable[] = "PINST_TEST_FOLDERS";
        if (const char* inherited = std::getenv(kVariable)) {
            fRoot = inherited;
        } else {
            std::string pattern = (fs::temp_directory_path() / "pinstmac-test-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            fRoot = pattern;
            fOwned = true;
            Set(kVariable, fRoot);
        }
        Set("XDG_CACHE_HOME", fRoot / "cache");
        Set("XDG_STATE_HOME", fRoot / "state");
        Set("XDG_CONFIG_HOME", fRoot / "config");
        Set("XDG_CONFIG_DIRS", fRoot / "etc");
    }
    void TearDown() override {
        for (const auto& [name, value] : fSaved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        if (fOwned)
            fs::remove_all(fRoot, ignored);
    }
    void Set(const std::string& name, const fs::path& value) {
        const char* old = std::getenv(name.c_str());
        if (!fSaved.count(name))
            fSaved[name] = {old != nullptr, old ? old : ""};
        setenv(name.c_str(), value.c_str(), 1);
    }
    const fs::path& Root() const { return fRoot; }

private:
    fs::path fRoot;
    bool fOwned = false; // made here, not inherited from the test that started us
    std::map<std::string, std::pair<bool, std::string>> fSaved;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
