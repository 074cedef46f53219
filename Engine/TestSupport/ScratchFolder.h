// A folder of a test's own in the temporary folder ($TMPDIR, else /tmp),
// removed with everything in it when the test ends, also when it fails.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
        if (!error && mkdtemp(pattern.data()))
            fPath = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// A scratch folder that is the process's home: HOME, XDG_DATA_HOME ("data")
// and XDG_CONFIG_HOME ("config") point into it. Made before anything asks
// where the user's data lives (a global of the test program).
class ScratchHome : public ScratchFolder {
public:
    explicit ScratchHome(const std::string& prefix) : ScratchFolder(prefix) {
        setenv("HOME", Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (Path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Path() + "/config").c_str(), 1);
    }
};
