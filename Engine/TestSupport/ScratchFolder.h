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
