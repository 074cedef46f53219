// Scratch space of a fuzz target: one private folder under $TMPDIR (else the
// system's temporary folder), made once per process and removed at exit, so
// runs leave nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline const std::filesystem::path& ScratchRoot() {
    // Never destroyed, so that the removal at exit still knows it.
    static const std::filesystem::path* root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessellar-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchRoot(), ignored);
        });
        return made;
    }();
    return *root;
}

inline std::string ScratchPath(const std::string& name) {
    return (ScratchRoot() / name).string();
}

inline void WriteBytes(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && std::fwrite(bytes, 1, size, f) != size)
        abort();
    std::fclose(f);
}

// Empties a folder of the scratch space (it stays).
inline void Empty(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
}

// Points the per-user folders (home, configuration, cache, state, data) into
// the scratch space, so that a target never touches the user's own files.
inline void UseScratchHome() {
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) {
        std::filesystem::path folder = ScratchRoot() / "home" / name;
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
    setenv("XDG_CONFIG_DIRS", (ScratchRoot() / "home" / "etc").c_str(), 1);
}

} // namespace fuzz
