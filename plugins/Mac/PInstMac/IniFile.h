// One INI file loaded through iniparser: sections and keys are matched
// without regard to case.
#pragma once

#include <string>

struct _dictionary_;

class IniFile {
public:
    IniFile() = default;
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Stores the path and parses the file; false when it cannot be read.
    bool Load(const std::string& path);
    bool IsLoaded() const { return fDictionary != nullptr; }
    int GetSectionCount() const;
    // The n-th section's name; false when there is none.
    bool GetSectionName(int n, std::string& name) const;
    // The value of section:key; false when the file holds no such key.
    bool GetString(const std::string& section, const std::string& key, std::string& value) const;
    const std::string& GetPath() const { return fPath; }

private:
    std::string fPath;
    _dictionary_* fDictionary = nullptr;
};
