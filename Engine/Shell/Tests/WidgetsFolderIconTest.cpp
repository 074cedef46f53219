// The Widgets folder's icon in the desktop's file metadata.
#include "ZepWidgetsFolderIcon.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed with everything in it when the object goes. The root
// stays empty if the folder could not be made, so the tests check that first.
struct Scratch {
    Scratch() {
        // An unset and an empty TMPDIR both lead to /tmp. mkdtemp then writes the final name into
        // the pattern itself.
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/icon-XXXXXX";
        root = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~Scratch() {
        // With an error code the removal does not throw, which a destructor must not do.
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
    fs::path root;
};

// Returns an empty string both when the attribute is not set and when the query fails. The
// attribute's text belongs to the info object, so it is copied before that is released.
std::string CustomIcon(const fs::path& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    GFileInfo* info =
        g_file_query_info(file, "metadata::custom-icon", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    std::string icon;
    if (info && g_file_info_get_attribute_string(info, "metadata::custom-icon"))
        icon = g_file_info_get_attribute_string(info, "metadata::custom-icon");
    if (info)
        g_object_unref(info);
    g_object_unref(file);
    return icon;
}

// Asks GIO which attribute groups can be written for this folder. The list is null if the query
// fails, which counts as no metadata.
bool KeepsMetadata(const fs::path& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    GFileAttributeInfoList* spaces = g_file_query_writable_namespaces(file, nullptr, nullptr);
    g_object_unref(file);
    bool found = false;
    for (int i = 0; spaces && i < spaces->n_infos; ++i)
        found = found || std::string(spaces->infos[i].name) == "metadata";
    if (spaces)
        g_file_attribute_info_list_unref(spaces);
    return found;
}

} // namespace

TEST(WidgetsFolderIcon, MissingFolderOrPictureSetsNothing) {
    Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    fs::create_directory(scratch.root / "Widgets");
    std::ofstream(scratch.root / "icon.png") << "png";
    struct Case {
        fs::path folder;
        fs::path picture;
    } cases[] = {
        {scratch.root / "missing", scratch.root / "icon.png"},
        {scratch.root / "Widgets", scratch.root / "missing.png"},
        {scratch.root / "icon.png", scratch.root / "icon.png"}, // not a folder
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ZepSetFolderIcon(ZFString(c.folder.c_str()), ZFString(c.picture.c_str())))
            << c.folder << " " << c.picture;
}

TEST(WidgetsFolderIcon, TheFolderTakesThePictureWhereMetadataIsKept) {
    Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    fs::path folder = scratch.root / "Widgets";
    fs::create_directory(folder);
    // The space in the name matters: it becomes %20 in the stored URI, so a bare path would not
    // match below.
    fs::path picture = scratch.root / "Widget Folder.png";
    std::ofstream(picture) << "png";
    bool set = ZepSetFolderIcon(ZFString(folder.c_str()), ZFString(picture.c_str()));
    // Where metadata cannot be stored, the call must report failure before the rest is skipped.
    if (!KeepsMetadata(folder)) {
        EXPECT_FALSE(set);
        GTEST_SKIP() << "the desktop keeps no file metadata here (no virtual file system daemon)";
    }
    ASSERT_TRUE(set);
    gchar* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr);
    EXPECT_EQ(CustomIcon(folder), uri);
    g_free(uri);
}
