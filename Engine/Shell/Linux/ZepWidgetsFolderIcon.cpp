/*
 * Sets a folder's custom icon by writing the picture's URI into the folder's GIO metadata.
 * ZepSetWidgetsFolderIcon finds the folder and the picture and passes them to ZepSetFolderIcon,
 * which checks both and asks KeepsMetadata before it writes.
 */
#include "ZepWidgetsFolderIcon.h"

#include "ZFImage.h"
#include "ZFPath.h"
#include "ZepSystemInfo.h"

#include <gio/gio.h>

#include <cstring>

namespace {

// The part before "::" is the attribute namespace that KeepsMetadata looks for.
constexpr const char* kCustomIcon = "metadata::custom-icon";

// Whether the desktop keeps metadata for the file (the metadata store of the
// desktop's virtual file system; plain local access has none).
bool KeepsMetadata(GFile* file) {
    GFileAttributeInfoList* spaces = g_file_query_writable_namespaces(file, nullptr, nullptr);
    if (!spaces)
        return false;
    bool found = false;
    for (int i = 0; i < spaces->n_infos; ++i)
        if (strcmp(spaces->infos[i].name, "metadata") == 0)
            found = true;
    g_file_attribute_info_list_unref(spaces);
    return found;
}

} // namespace

bool ZepSetFolderIcon(const ZFString& folder, const ZFString& picture) {
    // An empty path, a folder that is not a directory or a picture that is not a regular file ends
    // here, before a GFile is made.
    if (folder.empty() || picture.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) ||
        !g_file_test(picture.c_str(), G_FILE_TEST_IS_REGULAR))
        return false;
    GFile* file = g_file_new_for_path(folder.c_str());
    bool ok = false;
    if (KeepsMetadata(file)) {
        GFile* icon = g_file_new_for_path(picture.c_str());
        gchar* uri = g_file_get_uri(icon);
        // The URI is stored and not the image, so the picture has to stay where it is.
        ok = g_file_set_attribute_string(file, kCustomIcon, uri, G_FILE_QUERY_INFO_NONE, nullptr,
                                         nullptr);
        g_free(uri);
        g_object_unref(icon);
    }
    g_object_unref(file);
    return ok;
}

bool ZepSetWidgetsFolderIcon() {
    ZFPath folder;
    ZepPlatform::GetFolderPath(9, folder);
    ZFString picture = ZepGetImageResourcesDirectory() + ZFString("/Widget Folder.png");
    return ZepSetFolderIcon(folder.native_string(), picture);
}
