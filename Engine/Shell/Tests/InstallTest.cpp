// `cmake --install` of this build into a fresh prefix: every deliverable, the
// resources, the samples and the desktop integration land there, and the
// desktop, looking only at that prefix's data, takes flattened and zipped
// widgets for the engine's type and opens them with the engine.
#include <gtest/gtest.h>

#include <glib.h>
#include <zip.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool HasProgram(const char* name) {
    gchar* path = g_find_program_in_path(name);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

// The status stays -1 when the command could not be started or did not exit normally. The text is
// standard output followed by standard error, not interleaved.
struct Result {
    int status = -1;
    std::string out;
};

// Gives the test a temporary folder of its own, holding the install prefix, an empty home and
// configuration, and the files to be examined. Commands go through Run, so that they see these
// folders instead of the user's.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated
        // copy of the pattern.
        std::string pattern = (fs::temp_directory_path() / "tessellar-install-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        fDir = buffer.data();
        // Only the path is set here; the folder itself is left for the install step to create.
        fPrefix = fDir / "prefix";
        fs::create_directories(fDir / "home");
        fs::create_directories(fDir / "config");
        fs::create_directories(fDir / "files");
    }
    void TearDown() override {
        // With an error code the removal reports failure without throwing. The path is empty when
        // SetUp could not make the folder, and then there is nothing to remove.
        std::error_code error;
        if (!fDir.empty())
            fs::remove_all(fDir, error);
    }

    // Runs the command with the desktop's data limited to the prefix (and the
    // system's base types), and the user's own folders empty.
    Result Run(std::vector<std::string> argv) {
        // This list replaces the environment instead of adding to it, so no other variable of the
        // test run reaches the command. The prefix comes before /usr/share in the data search, and
        // the C locale keeps the tools' messages in the English that the checks search for.
        std::vector<std::string> env = {
            "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + (fDir / "home").string(),
            "XDG_DATA_HOME=" + (fDir / "home/.local/share").string(),
            "XDG_CONFIG_HOME=" + (fDir / "config").string(),
            "XDG_CONFIG_DIRS=" + (fDir / "config").string(),
            "XDG_DATA_DIRS=" + (fPrefix / "share").string() + ":/usr/share",
            "LC_ALL=C",
        };
        // These arrays hold pointers into the strings of argv and env, so neither vector may
        // change until the command has ended. Both arrays must finish with a null pointer.
        std::vector<char*> args, envp;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        Result result;
        gchar* out = nullptr;
        gchar* err = nullptr;
        gint status = 0;
        // Waits for the command to end and collects both outputs, with the temporary folder as
        // working directory.
        if (g_spawn_sync(fDir.c_str(), args.data(), envp.data(), G_SPAWN_SEARCH_PATH, nullptr,
                         nullptr, &out, &err, &status, nullptr)) {
            // The wait status is not the exit code itself: an exit code of 1 arrives as 256 and
            // has to be unpacked.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.out = std::string(out ? out : "") + std::string(err ? err : "");
        }
        g_free(out);
        g_free(err);
        return result;
    }
    // Asks gio for the type the desktop gives a file. On failure it returns the whole output in
    // parentheses, which matches no type, so the failed comparison shows what gio said.
    std::string ContentType(const fs::path& file) {
        Result r = Run({"gio", "info", "-a", "standard::content-type", file.string()});
        size_t at = r.out.find("standard::content-type: ");
        if (r.status != 0 || at == std::string::npos)
            return "(" + r.out + ")";
        // The label searched for is 24 characters long, so the type starts right after it and runs
        // to the end of that line.
        std::string type = r.out.substr(at + 24);
        return type.substr(0, type.find('\n'));
    }

    fs::path fDir, fPrefix;
};

TEST_F(InstallTest, InstallsEveryDeliverableAndTheDesktopKnowsItsFiles) {
    if (!HasProgram("gio") || !HasProgram("update-mime-database"))
        GTEST_SKIP() << "gio or update-mime-database is missing";
    // This has to come first: the checks below use the installed converter, and the type lookups
    // read the data placed in this prefix.
    Result install =
        Run({TESSELLAR_CMAKE, "--install", TESSELLAR_BUILD_DIR, "--prefix", fPrefix.string()});
    ASSERT_EQ(install.status, 0) << install.out;

    for (const char* file :
         {"bin/tessellar", "bin/converter", "bin/fetchurl", "lib/tessellar/plugin/libPInstMac.so",
          "lib/tessellar/plugin/PelmoInstallerAgent",
          "share/polkit-1/actions/org.tessellar.installer-agent.policy",
          "share/tessellar/Resources/en/Localizable.strings",
          "share/tessellar/Resources/support.xml", "share/tessellar/Resources/generic.png",
          "share/tessellar/Samples/Clock.widget/Contents/Clock.zep",
          "share/tessellar/Samples/Notes.widget/Contents/Notes.zep",
          "share/applications/org.tessellar.Engine.desktop", "share/mime/packages/tessellar.xml",
          "share/icons/hicolor/256x256/apps/org.tessellar.Engine.png", "share/mime/mime.cache"})
        EXPECT_TRUE(fs::exists(fPrefix / file)) << file;
    // The samples are installed without their Tests folder.
    EXPECT_FALSE(fs::exists(fPrefix / "share/tessellar/Samples/Tests"));
    std::ifstream entry(fPrefix / "share/applications/org.tessellar.Engine.desktop");
    std::stringstream text;
    text << entry.rdbuf();
    // The launcher must name the program by its full path in this prefix, in quotes; %F stands for
    // the list of files being opened.
    EXPECT_NE(text.str().find("Exec=\"" + (fPrefix / "bin/tessellar").string() + "\" %F"),
              std::string::npos)
        << text.str();

    // A flattened package, named as a widget and with no name at all.
    const fs::path flat = fDir / "files/Hello.widget";
    // Makes the package with the converter just installed, so this also shows that it runs from
    // the prefix.
    Result made = Run({(fPrefix / "bin/converter").string(), "-flat", TESSELLAR_HELLO_BUNDLE, "-o",
                       flat.string()});
    ASSERT_EQ(made.status, 0) << made.out;
    // The copy has no extension, so its type can only be found from its contents.
    fs::copy_file(flat, fDir / "files/package");
    // A zipped widget.
    const fs::path zipped = fDir / "files/Zipped.widget";
    zipFile zf = zipOpen(zipped.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    const std::string zep = "<widget><window name=\"main\" width=\"10\" height=\"10\"/></widget>\n";
    // The entry's path starts with the bundle folder, so the archive holds a whole widget folder
    // and not loose files.
    ASSERT_EQ(zipOpenNewFileInZip(zf, "Zipped.widget/Contents/Zipped.zep", nullptr, nullptr, 0,
                                  nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(zf, zep.data(), unsigned(zep.size()));
    zipCloseFileInZip(zf);
    // Closing writes the archive's central directory; until then the file is not a complete zip to
    // be examined.
    zipClose(zf, nullptr);
    std::ofstream(fDir / "files/pair.zrkmanifest") << "<manifest><install-list/></manifest>\n";

    EXPECT_EQ(ContentType(flat), "application/x-tessellar-widget");
    EXPECT_EQ(ContentType(fDir / "files/package"), "application/x-tessellar-widget");
    EXPECT_EQ(ContentType(zipped), "application/x-tessellar-widget");
    EXPECT_EQ(ContentType(fDir / "files/pair.zrkmanifest"), "application/x-tessellar-manifest");
    // A folder bundle stays a folder.
    EXPECT_EQ(ContentType(TESSELLAR_HELLO_BUNDLE), "inode/directory");

    // Each type needs a default application, and the output must name the installed desktop entry.
    // As the configuration folder is empty, that choice cannot come from a user's own settings.
    for (const char* type :
         {"application/x-tessellar-widget", "application/x-tessellar-manifest"}) {
        Result mime = Run({"gio", "mime", type});
        EXPECT_NE(mime.out.find("Default application for"), std::string::npos) << mime.out;
        EXPECT_NE(mime.out.find("org.tessellar.Engine.desktop"), std::string::npos) << mime.out;
    }
}

} // namespace
