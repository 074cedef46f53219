// Scratch folders and small file helpers for the file tests.
#pragma once

#include "ZFString.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Owns one fresh folder below the system's temporary directory and removes it with all its
// contents when it goes out of scope. If mkdtemp fails, fPath stays empty and the destructor finds
// nothing to remove.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessellar-test-XXXXXX");
        // mkdtemp overwrites the X's in place, so it needs a writable copy that ends in a NUL.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            fPath = buffer.data();
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(fPath, ec);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path(const std::string& name = "") const {
        return name.empty() ? fPath : fPath + "/" + name;
    }
    ZFString Z(const std::string& name = "") const { return ZFString(Path(name).c_str()); }

private:
    std::string fPath;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Text(const ZFString& s) {
    return std::string(s.c_str(), s.size());
}
