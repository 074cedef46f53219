// Scratch folders, small files and zip archives for the runtime tests.
#pragma once

#include "../../Core/Source/Tests/FileTestSupport.h"
#include "ZFString.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Writes the file, making its folders first.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    return ReadBytes(path);
}

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool symlink = false; // stored with a Unix link mode; bytes are the target
};

// Writes a zip archive with exactly these entry names, hostile ones included.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        unsigned long mode = e.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        info.external_fa = mode << 16;
        // Version made by: host 3 (Unix), so readers take the mode from the attributes.
        if (zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0) != ZIP_OK)
            return false;
        zipWriteInFileInZip(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}
