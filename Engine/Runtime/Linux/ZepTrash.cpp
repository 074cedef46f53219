/*
 * Moves one file or folder to the trash with a blocking GIO call; an empty path gives false, and a
 * failure is printed to stderr.
 */
#include "ZepTrash.h"

#include <gio/gio.h>

bool ZepMoveToTrash(const ZFString& path) {
    if (path.empty())
        return false;
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    bool done = g_file_trash(file, nullptr, &error);
    if (!done) {
        g_printerr("Could not move %s to the trash: %s\n", path.c_str(),
                   error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_object_unref(file);
    return done;
}
