// One widget preference: the model that the preferences dialog shows and
// edits, that the widget runtime loads and saves, and that scripts reach as a
// FormField object. A field attached to the widget's preference store keeps
// its value there under "Pref-" and its name; an empty value is stored as a
// two-character marker so that it differs from a missing one. A secure
// field's value goes to the secret store, with only a marker in the
// preference file; values scrambled by older versions are still read and
// moved to the secret store when the field is next stored.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ZFBuffer.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZepJSFormField;

// What fields need of the widget's preference store; the widget runtime's
// store implements it.
class ZFFormPrefs : public ZRK::Retainable {
public:
    // The text stored under key; false when none is.
    virtual bool GetString(const ZFString& key, ZFString& out) = 0;
    // The bytes stored as data under key; false when none are.
    virtual bool GetData(const ZFString& key, ZFBuffer& out) = 0;
    virtual void SetString(const ZFString& key, const ZFString& value) = 0;
    virtual void Remove(const ZFString& key) = 0;
    // Names the widget's secrets in the secret store (the preference domain).
    virtual ZFString GetDomain() = 0;
};

class ZFFormField : public ZRK::Retainable {
public:
    enum Type : int32_t {
        kText = 0,
        kPopup = 1,
        kCheckbox = 2,
        kSlider = 3,
        kSelector = 4,
        kFont = 5,
        kColor = 6,
        kHotKey = 7,
    };
    using Option = std::pair<ZFString, ZFString>; // value, shown text

    static ZRK::SmartPtr<ZFFormField> Make(ZepJSFormField* scriptObject);

    // The stored form of an empty value, and the mark of a value kept in the
    // secret store.
    static const char* const kEmptyMarker;
    static const char* const kSecretMarker;

    const ZFString& GetName() const { return fName; }
    void SetName(const ZFString& name) { fName = name; }
    const ZFString& GetTitle() const { return fTitle; }
    void SetTitle(const ZFString& title) { fTitle = title; }
    int32_t GetType() const { return fType; }
    void SetType(int32_t type) { fType = type; }
    const ZFString& GetDefaultValue() const { return fDefaultValue; }
    void SetDefaultValue(const ZFString& value) { fDefaultValue = value; }
    const ZFString& GetDescription() const { return fDescription; }
    void SetDescription(const ZFString& text) { fDescription = text; }
    const ZFString& GetValue() const { return fValue; }
    int32_t GetMaxLength() const { return fMaxLength; }
    void SetMaxLength(int32_t n) { fMaxLength = n; }
    int32_t GetMinLength() const { return fMinLength; }
    void SetMinLength(int32_t n) { fMinLength = n; }
    bool IsHidden() const { return fHidden; }
    void SetHidden(bool hidden) { fHidden = hidden; }
    int32_t GetSelectorStyle() const { return fSelectorStyle; }
    void SetSelectorStyle(int32_t style) { fSelectorStyle = style; }
    int32_t GetSelectorKind() const { return fSelectorKind; }
    void SetSelectorKind(int32_t kind) { fSelectorKind = kind; }
    const ZFString& GetDirectory() const { return fDirectory; }
    void SetDirectory(const ZFString& dir) { fDirectory = dir; }
    unsigned long GetExtensionCount() const { return fExtensions.size(); }
    ZFString GetExtension(unsigned long i) const {
        return i < fExtensions.size() ? fExtensions[i] : ZFString();
    }
    bool IsMultiple() const { return fMultiple; }
    void SetMultiple(bool multiple) { fMultiple = multiple; }
    bool IsNotSaved() const { return fNotSaved; }
    void SetNotSaved(bool notSaved) { fNotSaved = notSaved; }
    int32_t GetTicks() const { return fTicks; }
    void SetTicks(int32_t ticks) { fTicks = ticks; }
    bool IsSecure() const { return fSecure; }
    void SetSecure(bool secure) { fSecure = secure; }
    const ZFString& GetGroup() const { return fGroup; }
    void SetGroup(const ZFString& group) { fGroup = group; }
    ZepJSFormField* GetScriptObject() const { return fScriptObject; }
    // Cut by the wrapper when it goes.
    void SetScriptObject(ZepJSFormField* object) { fScriptObject = object; }

    void SetValue(const ZFString& value);
    void SetIntValue(int n);
    int GetIntValue() const;
    bool GetBoolValue() const;
    // Writes the value to the preference store, unless there is none or the
    // field is not saved. A secure field whose stored secret could not be
    // read holds its default as a stand-in and writes nothing, so that the
    // secret is still there once it can be read again; setting a different
    // value ends that.
    void StoreValue();
    bool IsSecretUnread() const { return fSecretUnread; }
    // Keeps the store and, when there is one, loads the stored value (the
    // default when nothing, or the empty marker, is stored).
    void AttachPrefs(const ZRK::SmartPtr<ZFFormPrefs>& prefs);
    const ZRK::SmartPtr<ZFFormPrefs>& GetPrefs() const { return fPrefs; }

    // Pairs from texts and values, the shorter list padded from the other.
    static std::vector<Option> BuildOptions(const std::vector<ZFString>& texts,
                                            const std::vector<ZFString>& values);
    void SetOptions(const std::vector<ZFString>& texts, const std::vector<ZFString>& values);
    std::vector<Option> GetOptions() const;
    void AddOption(const Option& option);
    ZFString GetOptionForValue(const ZFString& value) const;
    ZFString GetValueForOption(const ZFString& text) const;
    void AddTickLabel(const ZFString& text);
    std::vector<ZFString> GetTickLabels() const;

private:
    ZFFormField() = default;
    ZFString StoreKey() const;

    ZFString fName;
    ZFString fTitle;
    int32_t fType = kText;
    ZFString fDefaultValue;
    ZFString fDescription;
    std::vector<Option> fOptions;
    ZFString fValue;
    int32_t fMaxLength = 250;
    int32_t fMinLength = 0;
    bool fHidden = false;
    int32_t fSelectorStyle = 0;
    int32_t fSelectorKind = 2;
    ZFString fDirectory;
    std::vector<ZFString> fExtensions;
    bool fMultiple = false;
    bool fNotSaved = false;
    int32_t fTicks = 0;
    std::vector<ZFString> fTickLabels;
    ZepJSFormField* fScriptObject = nullptr;
    bool fSecure = false;
    bool fSecretUnread = false;
    ZFString fGroup{"_generalPrefGroup"};
    ZRK::SmartPtr<ZFFormPrefs> fPrefs;
};

// One preference group: a pane of the preferences dialog.
class ZFFormGroup : public ZRK::Retainable {
public:
    static ZRK::SmartPtr<ZFFormGroup> Make() { return ZRK::SmartPtr<ZFFormGroup>(new ZFFormGroup); }
    const ZFString& GetID() const { return fID; }
    void SetID(const ZFString& id) { fID = id; }
    const ZFString& GetTitle() const { return fTitle; }
    void SetTitle(const ZFString& title) { fTitle = title; }
    const ZFString& GetIcon() const { return fIcon; }
    void SetIcon(const ZFString& icon) { fIcon = icon; }
    int32_t GetOrder() const { return fOrder; }
    void SetOrder(int32_t order) { fOrder = order; }

private:
    ZFFormGroup() = default;
    ZFString fID;
    ZFString fTitle;
    ZFString fIcon;
    int32_t fOrder = 0;
};
