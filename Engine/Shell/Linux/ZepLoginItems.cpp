#include "ZepLoginItems.h"

#include "ZepControllerSupport.h"
#include "ZepUtils.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <unistd.h>

#include <filesystem>

std::string ZepLoginItemPath() {
    // Read each time: the session's configuration folder, as the autostart
    // reader of the desktop finds it.
    const char* config = g_getenv("XDG_CONFIG_HOME");
    std::string folder =
        config && config[0] == '/' ? config : std::string(g_get_home_dir()) + "/.config";
    return folder + "/autostart/tessellar.desktop";
}

std::string ZepDesktopExecValue(const std::string& executable) {
    // A desktop entry's Exec quotes with double quotes; inside them '"', '`',
    // '$' and '\' take a backslash, and the file's string escaping doubles
    // every backslash again. '%' starts a field code unless doubled, and a
    // line break or tab must not end up raw in the file.
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '\\')
            quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += std::string("\\\\") + c;
        else if (c == '%')
            quoted += "%%";
        else if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else
            quoted += c;
    }
    quoted += "\"";
    return quoted;
}

bool ZepAddToLoginItems() {
    std::string path = ZepLoginItemPath();
    g_mkdir_with_parents(std::filesystem::path(path).parent_path().c_str(), 0700);
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Pelmo Tessellar\n"
                       "Exec=" +
                       ZepDesktopExecValue(ZepControllerSupport::OwnExecutable(nullptr)) +
                       "\n"
                       "X-GNOME-Autostart-enabled=true\n";
    return g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr);
}

bool ZepRemoveFromLoginItems() {
    std::string path = ZepLoginItemPath();
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return false;
    if (unlink(path.c_str()) != 0) {
        ZepLog("CFPreferencesSynchronize failed");
        return false;
    }
    return true;
}
