// ZFPrefs: the typed preference store of the engine. A store sits over one
// domain of the user defaults: the engine's store (empty name) works on the
// application's own defaults and sees the whole search list; a widget's store
// keeps a private copy of its named domain. Changes are written lazily, once,
// ten seconds after the last one; a save merges per key with what other
// processes wrote meanwhile, so nobody's keys are lost. Two scrambled forms
// keep values that must not lie in the file as plain text.
//
// Used on the main thread of its process; the save timer fires on the main loop.
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"
#include "ZFTimer.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"
#include "ZepPropertyList.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ZFPrefs : public ZRK::Retainable {
public:
    // Seconds between the last change and the delayed save.
    static constexpr double kSaveDelay = 10.0;

    explicit ZFPrefs(const ZFString& domain);
    // Writes the store first, whether or not anything changed.
    ~ZFPrefs() override;
    static ZRK::SmartPtr<ZFPrefs> Make(const ZFString& domain);

    const ZFString& GetDomainName() const { return fDomainName; }

    // Reads answer whether the key held a value the read accepts.
    ZepPlistValue GetObject(const ZFString& key) const;
    bool GetBool(const ZFString& key, bool& value, bool defaultValue) const;
    bool GetInt(const ZFString& key, uint32_t& value, uint32_t defaultValue) const;
    bool GetString(const ZFString& key, ZFString& value, const ZFString& defaultValue) const;
    // A rectangle in the "{{x, y}, {w, h}}" notation; untouched when not found.
    bool GetRect(const ZFString& key, float& x, float& y, float& width, float& height) const;
    template <class Rect> bool GetRect(const ZFString& key, Rect& rect) const {
        return GetRect(key, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    }
    bool GetData(const ZFString& key, ZFBuffer& data) const;
    // Appends the string elements of an array to the list.
    bool GetStringArray(const ZFString& key, std::vector<ZFString>& list) const;
    bool GetScrambledString(const ZFString& key, ZFString& value) const;
    bool GetScrambledData(const ZFString& key, ZFString& value) const;
    // The hot key that reveals all widgets ("organizerKey", else the support
    // value "heads_up_key", else "F8").
    ZFString GetHeadsUpKey() const;

    // Writes schedule the delayed save.
    void SetObject(const ZFString& key, const ZepPlistValue& value);
    void SetString(const ZFString& key, const ZFString& value);
    void SetBool(const ZFString& key, bool value);
    void SetInt(const ZFString& key, uint32_t value);
    void SetData(const ZFString& key, const void* bytes, unsigned long length);
    void SetStringArray(const ZFString& key, const std::vector<ZFString>& list);
    void SetScrambledString(const ZFString& key, const ZFString& value);
    void SetScrambledData(const ZFString& key, const ZFString& value);
    void Remove(const ZFString& key);

    // Writes the store now (merging with the file) and stops the save timer.
    void Synchronize();
    void ScheduleSave();
    bool IsSavePending() const { return fSavePending; }
    const ZRK::SmartPtr<ZFTimer>& GetSaveTimer() const { return fSaveTimer; }

    // Renames entries of an open-widget list that name renamed built-in
    // widgets in the widgets folder; the list is written back either way.
    static void MigrateOpenWidgetList(ZFPrefs& store, const ZFString& key);
    // The same with a given table of (old file name, new file name) rows.
    static void MigrateOpenWidgetList(ZFPrefs& store, const ZFString& key,
                                      const std::vector<std::pair<ZFString, ZFString>>& renames);

    // How GetBool reads a stored object: strings "true"/"yes"/"1" and
    // "false"/"no"/"0" in any case, numbers by being non-zero. False when the
    // object is no string or number; `value` is then untouched.
    static bool ReadBool(const ZepPlistValue& object, bool& value);

    // Text of a rectangle in the notation GetRect reads.
    static ZFString RectString(float x, float y, float width, float height);

private:
    static void SaveTimerFired(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);

    ZFString fDomainName;
    bool fSavePending = false;
    ZRK::SmartPtr<ZFTimer> fSaveTimer;
    // A named store's copy of its domain, with the keys it changed or removed.
    bool fHasCopy = false;
    ZepPlistValue::Dictionary fCopy;
    ZepPlistValue::Dictionary fChanged;
    std::set<std::string> fRemoved;
};

// Converts old window-level values of a widget's store.
void ZepMigrateWindowLevelPrefs(ZFPrefs& store);

// The user's Widgets folder: "Widgets" in the documents folder.
ZFString ZepGetWidgetsFolderPath();
