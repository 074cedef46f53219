/*
 * Holds a form field's value, options and tick labels and keeps them in step with the preferences
 * and the script object. AttachPrefs loads the value, and each later SetValue writes it back
 * through StoreValue. A secure field puts its text in the secret store and leaves only a marker in
 * the preferences. Option and label lists are read from the script object when there is one, and
 * from the members otherwise.
 */
#include "ZFFormField.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ZepJSFormField.h"
#include "ZepScramble.h"
#include "ZepSecretStore.h"

// Stands for a saved empty value, so that AttachPrefs can tell it from a missing entry, which
// gives the default.
const char* const ZFFormField::kEmptyMarker = "\x1b;";
const char* const ZFFormField::kSecretMarker = "\x1bsecret";

namespace {
// Store and Lookup must pass the same kind, or saved secrets are not found again.
const char* const kSecretKind = "pref";
} // namespace

ZRK::SmartPtr<ZFFormField> ZFFormField::Make(ZepJSFormField* scriptObject) {
    ZRK::SmartPtr<ZFFormField> field(new ZFFormField);
    field->fScriptObject = scriptObject;
    return field;
}

// A field named "volume" is kept under "Pref-volume". The name has to be set before AttachPrefs,
// which looks the entry up by this key.
ZFString ZFFormField::StoreKey() const {
    ZFString key("Pref-");
    key += fName;
    return key;
}

void ZFFormField::SetValue(const ZFString& value) {
    // A secret that could not be read is replaced only by a value that
    // differs from the stand-in shown for it.
    if (value != fValue)
        fSecretUnread = false;
    // Assigned only after the comparison above, which needs the old value. StoreValue comes last
    // because it returns early while fSecretUnread is set.
    fValue = value;
    StoreValue();
}

void ZFFormField::SetIntValue(int n) {
    ZFString text;
    text.format("%d", n);
    SetValue(text);
}

// Reads leading digits only: "12px" gives 12, and empty or non-numeric text gives 0.
int ZFFormField::GetIntValue() const {
    return int(std::strtol(fValue.c_str(), nullptr, 10));
}

// The words match in any case; everything else, "2" included, counts as false.
bool ZFFormField::GetBoolValue() const {
    const char* v = fValue.c_str();
    return !strcasecmp(v, "true") || !strcasecmp(v, "yes") || !strcasecmp(v, "on") ||
           !strcmp(v, "1");
}

void ZFFormField::StoreValue() {
    if (!fPrefs || fNotSaved)
        return;
    ZFString key = StoreKey();
    ZFString text = fValue.empty() ? ZFString(kEmptyMarker) : fValue;
    if (fSecure) {
        // The stored secret could not be read (no secret store running, or
        // it refused): what the field holds is a stand-in, which must not
        // take the secret's place.
        if (fSecretUnread)
            return;
        // The secret itself never reaches the preference file; a value
        // scrambled there by an older version is replaced by the marker.
        ZFString secretKey = fPrefs->GetDomain();
        // Builds domain, slash, key, exactly as AttachPrefs does; the two must change together.
        secretKey += ZFString("/");
        secretKey += key;
        // The marker is written only once the store has accepted the secret. On failure the
        // preference entry keeps what it had.
        if (ZepSecretStore::Store(ZFString(kSecretKind), secretKey, text))
            fPrefs->SetString(key, ZFString(kSecretMarker));
        return;
    }
    fPrefs->SetString(key, text);
}

// Replaces the value with the stored one but writes nothing back, so an entry in an older form
// stays until the next StoreValue. Null preferences detach the field and leave its value alone.
void ZFFormField::AttachPrefs(const ZRK::SmartPtr<ZFFormPrefs>& prefs) {
    fPrefs = prefs;
    fSecretUnread = false;
    if (!fPrefs)
        return;
    ZFString key = StoreKey();
    ZFString stored;
    bool found = false;
    if (fPrefs->GetString(key, stored)) {
        found = true;
        if (stored == kSecretMarker) {
            ZFString secretKey = fPrefs->GetDomain();
            secretKey += ZFString("/");
            secretKey += key;
            // On success the secret overwrites the marker in stored. On failure the field shows
            // its default, and the flag keeps StoreValue from saving that over the secret.
            found = ZepSecretStore::Lookup(ZFString(kSecretKind), secretKey, stored);
            fSecretUnread = !found;
        }
    } else {
        ZFBuffer data;
        if (fPrefs->GetData(key, data)) {
            // Data is the scrambled form of older versions.
            ZFBuffer plain = ZepScrambleData(data, false);
            // The length is passed explicitly because the buffer need not end in a zero byte.
            stored = ZFString(reinterpret_cast<const char*>(plain.GetBytes()), plain.GetLength());
            found = true;
        }
    }
    if (!found || stored == kEmptyMarker)
        fValue = found ? ZFString() : fDefaultValue;
    else
        fValue = stored;
}

// Pairs are value first, then text. The shorter list is filled from the other: texts {"Red",
// "Blue"} with values {"r"} give ("r", "Red") and ("Blue", "Blue").
std::vector<ZFFormField::Option> ZFFormField::BuildOptions(const std::vector<ZFString>& texts,
                                                           const std::vector<ZFString>& values) {
    std::vector<Option> options;
    size_t n = std::max(texts.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        const ZFString& value = i < values.size() ? values[i] : texts[i];
        const ZFString& text = i < texts.size() ? texts[i] : values[i];
        options.emplace_back(value, text);
    }
    return options;
}

void ZFFormField::SetOptions(const std::vector<ZFString>& texts,
                             const std::vector<ZFString>& values) {
    fOptions = BuildOptions(texts, values);
    if (fScriptObject)
        fScriptObject->WriteOptions(fOptions);
}

// Reads the script object's lists afresh on each call, so changes made there are seen even though
// fOptions doesn't have them.
std::vector<ZFFormField::Option> ZFFormField::GetOptions() const {
    if (!fScriptObject)
        return fOptions;
    return BuildOptions(fScriptObject->ReadList(ZepJSFormField::kFieldIdOption),
                        fScriptObject->ReadList(ZepJSFormField::kFieldIdOptionValue));
}

void ZFFormField::AddOption(const Option& option) {
    fOptions.push_back(option);
    if (fScriptObject) {
        // Both lists grow together, since GetOptions pairs them by index.
        fScriptObject->AppendToList(ZepJSFormField::kFieldIdOption, option.second);
        fScriptObject->AppendToList(ZepJSFormField::kFieldIdOptionValue, option.first);
    }
}

// The first match wins. An empty result means no match or an option whose text is empty.
ZFString ZFFormField::GetOptionForValue(const ZFString& value) const {
    for (const Option& option : GetOptions())
        if (option.first == value)
            return option.second;
    return ZFString();
}

ZFString ZFFormField::GetValueForOption(const ZFString& text) const {
    for (const Option& option : GetOptions())
        if (option.second == text)
            return option.first;
    return ZFString();
}

// With a script object the label goes there alone and fTickLabels stays unchanged, matching where
// GetTickLabels reads.
void ZFFormField::AddTickLabel(const ZFString& text) {
    if (fScriptObject)
        fScriptObject->AppendToList(ZepJSFormField::kFieldIdTickLabel, text);
    else
        fTickLabels.push_back(text);
}

std::vector<ZFString> ZFFormField::GetTickLabels() const {
    if (fScriptObject)
        return fScriptObject->ReadList(ZepJSFormField::kFieldIdTickLabel);
    return fTickLabels;
}
