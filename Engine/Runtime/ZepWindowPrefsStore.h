// ZepWindowPrefsStore: a widget window's saved positions and geometries kept
// in its widget's preference store (ZFPrefs).
#pragma once

#include "ZFPrefs.h"
#include "ZFWindowPrefs.h"

// Keeps no copy of the values: each call goes straight to the ZFPrefs object. The key is used as
// given, without a prefix.
class ZepWindowPrefsStore : public ZFWindowPrefs {
public:
    // The pointer must not be null, because the methods use it without a check.
    explicit ZepWindowPrefsStore(const ZRK::SmartPtr<ZFPrefs>& prefs) : fPrefs(prefs) {}

    bool GetStringPairs(const ZFString& key, StringPairs& pairs) override;
    void SetStringPairs(const ZFString& key, const StringPairs& pairs) override;
    bool GetData(const ZFString& key, std::string& bytes) override;
    void SetData(const ZFString& key, const std::string& bytes) override;
    bool GetString(const ZFString& key, ZFString& value) override;
    void SetBool(const ZFString& key, bool value) override;
    void Remove(const ZFString& key) override;

private:
    ZRK::SmartPtr<ZFPrefs> fPrefs;
};
