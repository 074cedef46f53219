// Points the desktop's Documents folder (and so the Widgets folder in it)
// at a folder of the test's, through a user-dirs file in a configuration
// folder of its own, and puts the old configuration folder back at the end.
#pragma once

#include "RuntimeTestSupport.h"

#include <glib.h>

#include <cstdlib>
#include <string>

class DocumentsFolderOverride {
public:
    DocumentsFolderOverride(const std::string& config, const std::string& documents) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        fHadXdg = xdg != nullptr;
        fSavedXdg = xdg ? xdg : "";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        WriteFile(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
        g_reload_user_special_dirs_cache();
    }
    ~DocumentsFolderOverride() {
        if (fHadXdg)
            setenv("XDG_CONFIG_HOME", fSavedXdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        g_reload_user_special_dirs_cache();
    }
    DocumentsFolderOverride(const DocumentsFolderOverride&) = delete;
    DocumentsFolderOverride& operator=(const DocumentsFolderOverride&) = delete;

private:
    bool fHadXdg = false;
    std::string fSavedXdg;
};
