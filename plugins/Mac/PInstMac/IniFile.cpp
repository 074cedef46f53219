// INI files over iniparser.
#include "IniFile.h"

#include <iniparser.h>

IniFile::~IniFile() {
    if (fDictionary)
        iniparser_freedict(fDictionary);
}

bool IniFile::Load(const std::string& path) {
    // A repeated Load drops the earlier dictionary here, and the assignment below replaces the
    // pointer even when parsing fails, so the destructor can't free it twice.
    if (fDictionary)
        iniparser_freedict(fDictionary);
    fPath = path;
    fDictionary = path.empty() ? nullptr : iniparser_load(path.c_str());
    return fDictionary != nullptr;
}

int IniFile::GetSectionCount() const {
    return fDictionary ? iniparser_getnsec(fDictionary) : 0;
}

bool IniFile::GetSectionName(int n, std::string& name) const {
    const char* text = fDictionary ? iniparser_getsecname(fDictionary, n) : nullptr;
    if (!text)
        return false;
    // The text belongs to the dictionary, so it is copied out before a later Load can free it.
    name = text;
    return true;
}

bool IniFile::GetString(const std::string& section, const std::string& key,
                        std::string& value) const {
    if (!fDictionary)
        return false;
    // iniparser names an entry "section:key"; the null default below tells a missing key from one
    // with an empty value.
    std::string lookup = section + ":" + key;
    const char* text = iniparser_getstring(fDictionary, lookup.c_str(), nullptr);
    if (!text)
        return false;
    value = text;
    return true;
}
