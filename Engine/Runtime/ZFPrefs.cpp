/*
 * Reads and writes typed preferences over a property-list domain. A store with a domain name works
 * on a private copy taken when it is built; one with an empty name goes straight to the standard
 * defaults. Typed reads end in GetObject and typed writes in SetObject, which also records what
 * changed and restarts the save timer. Synchronize, called by that timer, by the destructor or
 * directly, hands over just the recorded changes. The migration functions at the end rewrite old
 * values through the same reads and writes.
 */
#include "ZFPrefs.h"

#include "ZFPath.h"
#include "ZepScramble.h"
#include "ZepSupport.h"
#include "ZepUserDefaults.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

std::string Key(const ZFString& key) {
    return std::string(key.c_str(), key.size());
}

// Number parsing and printing of rectangles both use this locale, so the decimal sign is a point
// whatever locale the user runs. It is made on first use and kept for the life of the process.
locale_t CLocale() {
    static locale_t sLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return sLocale;
}

// Built-in widgets renamed since older engines: (old file name, new file name).
// No widget of this engine has been renamed yet.
const std::vector<std::pair<ZFString, ZFString>>& RenamedWidgets() {
    // While this table is empty, the two-argument MigrateOpenWidgetList matches no entry and just
    // writes the string entries back.
    static const std::vector<std::pair<ZFString, ZFString>> sRows;
    return sRows;
}

} // namespace

ZFPrefs::ZFPrefs(const ZFString& domain) : fDomainName(domain) {
    // Creating the standard defaults installs the reader of ZepReadUserDefaultBool.
    ZepUserDefaults::Standard();
    // The copy is taken once and not refreshed later, so this store does not see what other
    // processes write to the domain after this point.
    if (!fDomainName.empty()) {
        fHasCopy = true;
        fCopy = ZepUserDefaults::PersistentDomain(Key(fDomainName));
    }
}

// Besides writing pending changes, this drops the timer, which holds a raw pointer to the store
// and must not fire after it is gone.
ZFPrefs::~ZFPrefs() {
    Synchronize();
}

ZRK::SmartPtr<ZFPrefs> ZFPrefs::Make(const ZFString& domain) {
    return ZRK::SmartPtr<ZFPrefs>(new ZFPrefs(domain));
}

// A missing key in a named store gives a none value; there is no fallback to the standard
// defaults.
ZepPlistValue ZFPrefs::GetObject(const ZFString& key) const {
    if (fHasCopy) {
        auto it = fCopy.find(Key(key));
        return it == fCopy.end() ? ZepPlistValue() : it->second;
    }
    return ZepUserDefaults::Standard().ObjectForKey(Key(key));
}

// Text outside the six accepted words still answers true but leaves `value` alone. GetBool has put
// the default there first, so a stored "maybe" with default true reads as true.
bool ZFPrefs::ReadBool(const ZepPlistValue& object, bool& value) {
    if (object.GetKind() == ZepPlistValue::kString) {
        ZFString text = object.GetString();
        if (text.compare("true", ZFString::kCaseInsensitive) == 0 ||
            text.compare("yes", ZFString::kCaseInsensitive) == 0 || text == "1")
            value = true;
        else if (text.compare("false", ZFString::kCaseInsensitive) == 0 ||
                 text.compare("no", ZFString::kCaseInsensitive) == 0 || text == "0")
            value = false;
        return true;
    }
    if (object.IsNumber()) {
        value = object.GetInteger() != 0;
        return true;
    }
    return false;
}

bool ZFPrefs::GetBool(const ZFString& key, bool& value, bool defaultValue) const {
    value = defaultValue;
    return ReadBool(GetObject(key), value);
}

// Only a missing key answers false. A stored string such as "12" is not parsed: the default stays
// and the answer is true. Numbers are cut to 32 bits, so a stored -1 reads as 4294967295.
bool ZFPrefs::GetInt(const ZFString& key, uint32_t& value, uint32_t defaultValue) const {
    value = defaultValue;
    ZepPlistValue object = GetObject(key);
    if (object.IsNone())
        return false;
    if (object.IsNumber())
        value = static_cast<uint32_t>(object.GetInteger());
    return true;
}

// Nothing is converted: a stored number counts as not found and gives the default.
bool ZFPrefs::GetString(const ZFString& key, ZFString& value, const ZFString& defaultValue) const {
    ZepPlistValue object = GetObject(key);
    if (object.GetKind() != ZepPlistValue::kString) {
        value = defaultValue;
        return false;
    }
    value = object.GetString();
    return true;
}

bool ZFPrefs::GetRect(const ZFString& key, float& x, float& y, float& width, float& height) const {
    ZepPlistValue object = GetObject(key);
    if (object.GetKind() != ZepPlistValue::kString)
        return false;
    // The numbers of the text in order, whatever the braces and commas around them.
    float numbers[4] = {0, 0, 0, 0};
    // "{{10, 20}, {300, 200}}" gives 10, 20, 300, 200. Numbers that are missing stay 0, so "5"
    // gives 5, 0, 0, 0 and still answers true.
    const std::string& text = object.GetBytes();
    const char* p = text.c_str();
    int found = 0;
    while (*p && found < 4) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            double v = strtod_l(p, &end, CLocale());
            // A lone sign or point parses as no number and leaves `end` at `p`; the scan then
            // steps over it, which keeps the loop from standing still.
            if (end != p) {
                numbers[found++] = static_cast<float>(v);
                p = end;
                continue;
            }
        }
        ++p;
    }
    x = numbers[0];
    y = numbers[1];
    width = numbers[2];
    height = numbers[3];
    return true;
}

// snprintf has no locale argument here, so the calling thread's locale is swapped and then
// restored. %g keeps six significant digits: 1234567 is written as 1.23457e+06, which GetRect
// reads back as 1234570.
ZFString ZFPrefs::RectString(float x, float y, float width, float height) {
    locale_t old = uselocale(CLocale());
    char text[160];
    snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", x, y, width, height);
    uselocale(old);
    return ZFString(text);
}

bool ZFPrefs::GetData(const ZFString& key, ZFBuffer& data) const {
    ZepPlistValue object = GetObject(key);
    if (object.GetKind() != ZepPlistValue::kData)
        return false;
    data.Assign(object.GetBytes().data(), object.GetBytes().size());
    return true;
}

bool ZFPrefs::GetStringArray(const ZFString& key, std::vector<ZFString>& list) const {
    ZepPlistValue object = GetObject(key);
    if (object.GetKind() != ZepPlistValue::kArray)
        return false;
    // Elements of other kinds are dropped, so a list that is read and written back, as in
    // MigrateOpenWidgetList, loses them.
    for (const ZepPlistValue& item : object.GetArray()) {
        if (item.GetKind() == ZepPlistValue::kString)
            list.push_back(item.GetString());
    }
    return true;
}

// Expects the data form written by SetScrambledString. True means the key held data, even if the
// text could not be rebuilt and `value` ends empty. Without data `value` is untouched, unlike in
// GetScrambledData, which clears it first.
bool ZFPrefs::GetScrambledString(const ZFString& key, ZFString& value) const {
    ZFBuffer data;
    if (!GetData(key, data))
        return false;
    unsigned char* plain = nullptr;
    ZepScrambleString(reinterpret_cast<const unsigned char*>(data.GetBytes()), plain,
                      static_cast<int>(data.GetLength()));
    value.clear();
    if (plain) {
        try {
            // Two bytes make one UTF-16 unit, so 10 bytes give 5 units.
            value.set(reinterpret_cast<const unsigned short*>(plain), data.GetLength() / 2);
        } catch (...) {
            value.clear();
        }
        free(plain);
    }
    return true;
}

bool ZFPrefs::GetScrambledData(const ZFString& key, ZFString& value) const {
    value.clear();
    ZFString stored;
    if (!GetString(key, stored, ZFString()))
        return false;
    ZFBuffer data(stored.c_str(), stored.size());
    // Text that is no Base64 still counts as found, with an empty value.
    if (!data.FromBase64())
        return true;
    ZFBuffer plain = ZepScrambleData(data, false);
    try {
        value.set(plain.GetBytes(), plain.GetLength());
    } catch (...) {
        value.clear();
    }
    return true;
}

// A stored "ctrl-F8" is answered as "ctrl+F8". A stored empty string is returned as it is; the
// fallbacks apply only when the key holds no string.
ZFString ZFPrefs::GetHeadsUpKey() const {
    ZFString key;
    if (GetString("organizerKey", key, ZFString())) {
        key.replace(ZFString("-"), ZFString("+"));
        return key;
    }
    key = ZepGetSupportString("heads_up_key");
    if (key.empty())
        key = "F8";
    return key;
}

// A none value means removal, which is how Remove works. A key is kept in either fChanged or
// fRemoved, not both: setting it and then removing it leaves just the removal, so the save gets no
// contradictory orders.
void ZFPrefs::SetObject(const ZFString& key, const ZepPlistValue& value) {
    std::string k = Key(key);
    if (fHasCopy) {
        if (value.IsNone()) {
            fCopy.erase(k);
            fChanged.erase(k);
            fRemoved.insert(k);
        } else {
            fCopy[k] = value;
            fChanged[k] = value;
            fRemoved.erase(k);
        }
    } else {
        ZepUserDefaults::Standard().SetObject(k, value);
    }
    ScheduleSave();
}

void ZFPrefs::SetString(const ZFString& key, const ZFString& value) {
    SetObject(key, ZepPlistValue::String(value));
}

void ZFPrefs::SetBool(const ZFString& key, bool value) {
    SetObject(key, ZepPlistValue::String(value ? "true" : "false"));
}

void ZFPrefs::SetInt(const ZFString& key, uint32_t value) {
    SetObject(key, ZepPlistValue::Integer(value));
}

void ZFPrefs::SetData(const ZFString& key, const void* bytes, unsigned long length) {
    SetObject(key, ZepPlistValue::Data(bytes, length));
}

void ZFPrefs::SetStringArray(const ZFString& key, const std::vector<ZFString>& list) {
    ZepPlistValue::Array items;
    for (const ZFString& text : list)
        items.push_back(ZepPlistValue::String(text));
    SetObject(key, ZepPlistValue::MakeArray(items));
}

void ZFPrefs::SetScrambledString(const ZFString& key, const ZFString& value) {
    // The UTF-16 units in host order, without their terminator.
    const unsigned short* units = value.u_str();
    // "abc" has 3 units, hence 6 bytes; GetScrambledString halves the length again.
    unsigned long length = ZFString::u_strlen(units) * 2;
    unsigned char* scrambled = nullptr;
    ZepScrambleString(reinterpret_cast<const unsigned char*>(units), scrambled,
                      static_cast<int>(length));
    if (!scrambled)
        return;
    SetData(key, scrambled, length);
    free(scrambled);
}

// The scrambled bytes are stored as Base64 because GetScrambledData looks for a string, not for
// data. Both directions call ZepScrambleData with the same flag.
void ZFPrefs::SetScrambledData(const ZFString& key, const ZFString& value) {
    ZFBuffer bytes(value.c_str(), value.size());
    ZFBuffer scrambled = ZepScrambleData(bytes, false);
    scrambled.ToBase64();
    SetString(key, ZFString(scrambled.GetBytes(), scrambled.GetLength()));
}

void ZFPrefs::Remove(const ZFString& key) {
    SetObject(key, ZepPlistValue());
}

// Each change restarts the full delay: changes at 0, 4 and 9 seconds lead to one save at 19
// seconds.
void ZFPrefs::ScheduleSave() {
    fSavePending = true;
    if (fSaveTimer)
        fSaveTimer->Stop();
    // Replacing the timer stops the previous one, so the save follows the last change.
    fSaveTimer = ZFTimer::Make(kSaveDelay, true, &ZFPrefs::SaveTimerFired, this);
}

void ZFPrefs::SaveTimerFired(const ZRK::SmartPtr<ZFTimer>&, void* refcon) {
    static_cast<ZFPrefs*>(refcon)->Synchronize();
}

void ZFPrefs::Synchronize() {
    if (fHasCopy && (!fChanged.empty() || !fRemoved.empty())) {
        // The change records are cleared only after a successful save; after a failed one they
        // stay for the next Synchronize to try again.
        if (ZepUserDefaults::SaveDomainChanges(Key(fDomainName), fChanged, fRemoved, nullptr)) {
            fChanged.clear();
            fRemoved.clear();
        }
    }
    // Done for named stores too, so their saves also flush the application's own defaults.
    ZepUserDefaults::Standard().Synchronize();
    fSavePending = false;
    fSaveTimer = nullptr;
}

void ZFPrefs::MigrateOpenWidgetList(ZFPrefs& store, const ZFString& key) {
    MigrateOpenWidgetList(store, key, RenamedWidgets());
}

void ZFPrefs::MigrateOpenWidgetList(ZFPrefs& store, const ZFString& key,
                                    const std::vector<std::pair<ZFString, ZFString>>& renames) {
    std::vector<ZFString> list;
    if (!store.GetStringArray(key, list))
        return;
    ZFPath folder(ZepGetWidgetsFolderPath());
    for (ZFString& entry : list) {
        // The loop goes on after a match, so renames can chain: with rows A to B and then B to C,
        // an entry A ends as C. The order of the rows therefore matters. Only full paths directly
        // built from the Widgets folder match.
        for (const auto& [oldName, newName] : renames) {
            ZFString oldPath = (folder / ZFPath(oldName)).native_string();
            if (entry.compare(oldPath, ZFString::kCaseInsensitive) == 0)
                entry = (folder / ZFPath(newName)).native_string();
        }
    }
    store.SetStringArray(key, list);
}

// Can run again on a converted store: "topmost" and "normal" match no branch, and "desktop" keeps
// its level and gets the same mouse value once more. Each matching branch schedules a save.
void ZepMigrateWindowLevelPrefs(ZFPrefs& store) {
    ZFString level;
    if (!store.GetString("Pref-zephyrantineWindowLevel", level, ZFString()))
        return;
    if (level == "floating") {
        store.SetString("Pref-zephyrantineWindowLevel", "topmost");
        store.SetString("Pref-zephyrantineIgnoreMouse", "1");
    } else if (level == "zepspose") {
        store.SetString("Pref-zephyrantineWindowLevel", "normal");
        store.SetBool("zephyrantineHidden", true);
    } else if (level == "desktop") {
        store.SetString("Pref-zephyrantineIgnoreMouse", "1");
    }
}
