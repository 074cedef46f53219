/*
 * Translates between the plain types a window uses for its saved state and the typed values of the
 * preference store. The getters check the stored value's kind first and return false, with the
 * output untouched, when it is not the expected one.
 */
#include "ZepWindowPrefsStore.h"

bool ZepWindowPrefsStore::GetStringPairs(const ZFString& key, StringPairs& pairs) {
    ZepPlistValue object = fPrefs->GetObject(key);
    if (object.GetKind() != ZepPlistValue::kDictionary)
        return false;
    // Entries that are not text are passed over: they count as absent.
    for (const auto& [name, value] : object.GetDictionary()) {
        // Pairs are appended to what the caller passed in, and a dictionary without any text entry
        // still gives true.
        if (value.GetKind() == ZepPlistValue::kString)
            pairs.emplace_back(ZFString(name.c_str()), value.GetString());
    }
    return true;
}

void ZepWindowPrefsStore::SetStringPairs(const ZFString& key, const StringPairs& pairs) {
    ZepPlistValue::Dictionary entries;
    for (const auto& [name, value] : pairs)
        entries[name.c_str()] = ZepPlistValue::String(value);
    // The whole dictionary is replaced, so names missing from the pairs disappear. If a name
    // occurs twice, the later value wins.
    fPrefs->SetObject(key, ZepPlistValue::MakeDictionary(entries));
}

bool ZepWindowPrefsStore::GetData(const ZFString& key, std::string& bytes) {
    ZepPlistValue object = fPrefs->GetObject(key);
    if (object.GetKind() != ZepPlistValue::kData)
        return false;
    bytes = object.GetBytes();
    return true;
}

void ZepWindowPrefsStore::SetData(const ZFString& key, const std::string& bytes) {
    fPrefs->SetData(key, bytes.data(), bytes.size());
}

bool ZepWindowPrefsStore::GetString(const ZFString& key, ZFString& value) {
    ZepPlistValue object = fPrefs->GetObject(key);
    if (object.GetKind() != ZepPlistValue::kString)
        return false;
    value = object.GetString();
    return true;
}

void ZepWindowPrefsStore::SetBool(const ZFString& key, bool value) {
    fPrefs->SetBool(key, value);
}

void ZepWindowPrefsStore::Remove(const ZFString& key) {
    fPrefs->Remove(key);
}
