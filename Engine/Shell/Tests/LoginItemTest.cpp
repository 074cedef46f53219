// The engine's entry in the desktop's autostart folder.
#include <gtest/gtest.h>

#include "ZepController.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(LoginItemTest, TheAutostartEntryIsWrittenOnceAndRemovedAgain) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessellar-autostart-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const char* saved = getenv("XDG_CONFIG_HOME");
    std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);

    std::string entry = pattern + "/autostart/tessellar.desktop";
    EXPECT_EQ(ZepLoginItemPath(), entry);
    EXPECT_FALSE(ZepRemoveFromLoginItems()); // nothing to remove, nothing written
    EXPECT_FALSE(std::filesystem::exists(pattern + "/autostart/tessellar.desktop"));
    EXPECT_TRUE(ZepAddToLoginItems());
    EXPECT_TRUE(ZepAddToLoginItems());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pattern + "/autostart"),
                            std::filesystem::directory_iterator()),
              1);
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.find("Exec=\"" + self + "\"\n"), std::string::npos) << text;
    EXPECT_TRUE(ZepRemoveFromLoginItems());
    EXPECT_FALSE(std::filesystem::exists(entry));

    if (saved)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(pattern);
}

} // namespace
