// The engine's entry in the desktop's autostart folder.
#include <gtest/gtest.h>

#include "ZepLoginItems.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks the autostart entry on disk and the command line inside it. The first test points
// XDG_CONFIG_HOME at a fresh temporary folder, adds and removes the entry there, reads the file
// back, then restores the variable and deletes the folder. The second writes no file: it feeds the
// Exec value for awkward paths through GLib's key file and shell parsers and expects one argument
// equal to the path.
TEST(LoginItemTest, TheAutostartEntryIsWrittenOnceAndRemovedAgain) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessellar-autostart-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real folder's
    // path.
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
    // A second add reports success again but must leave a single file in the folder.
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

// What the desktop runs for the entry: the file's string unescaped, field
// codes expanded (none but "%%"), then split as the entry's quoting rules say.
TEST(LoginItemTest, TheExecLineRunsTheExecutableWhateverItsPathHolds) {
    for (const std::string executable :
         {"/usr/bin/tessellar", "/opt/Pelmo Tessellar/bin/tessellar", "/opt/100%/tessellar",
          "/opt/%f/tessellar", "/a\"b/$HOME/`x`/c\\d/tessellar", "/line\nbreak/tessellar",
          "/tab\there/tessellar"}) {
        std::string entry = "[Desktop Entry]\nExec=" + ZepDesktopExecValue(executable) + "\n";
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(
            g_key_file_load_from_data(file, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr))
            << entry;
        // This undoes the key file's own escapes, which turns a written \n back into a line break;
        // the quoting is left for the shell parser.
        char* value = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        g_key_file_free(file);
        ASSERT_NE(value, nullptr) << entry;
        std::string command;
        for (const char* c = value; *c; ++c) {
            // For "/opt/%f/tessellar" the value must hold "%%f", which comes out here as "%f"; a
            // bare "%f" fails the check.
            if (*c == '%') {
                ++c;
                EXPECT_EQ(*c, '%') << "a field code in " << value;
                // A lone percent sign at the end would put c on the terminator, and the loop's own
                // step would then run past it.
                if (!*c)
                    break;
            }
            command += *c;
        }
        g_free(value);
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) << command;
        EXPECT_EQ(argc, 1) << command;
        EXPECT_EQ(std::string(argv[0]), executable);
        g_strfreev(argv);
    }
}

} // namespace
