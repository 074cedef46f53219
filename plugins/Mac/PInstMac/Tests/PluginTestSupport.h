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

class PluginFolders : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pinstmac-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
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
