// The script classes FormField and FormGroup and the global objects
// preferences and preferenceGroups. The two globals are proxies: assigning or
// defining a FormField (FormGroup) under a name attaches it to the widget's
// form under that name, deleting the name removes it; other values are kept
// as plain properties.
#pragma once

#include <vector>

#include <jsapi.h>

#include "ZFFormField.h"
#include "ZepJSClass.h"

class ZepJSFormField final : public ZepJSClass<ZepJSFormField> {
public:
    enum FieldRowId : int8_t {
        kFieldIdName = 1,
        kFieldIdTitle = 2,
        kFieldIdType = 3,
        kFieldIdValue = 4,
        kFieldIdDefaultValue = 5,
        kFieldIdMinLength = 6,
        kFieldIdMaxLength = 7,
        kFieldIdOption = 10,
        kFieldIdHidden = 11,
        kFieldIdNotSaved = 12,
        kFieldIdExtension = 13,
        kFieldIdMultiple = 14,
        kFieldIdSelectorStyle = 15,
        kFieldIdDirectory = 16,
        kFieldIdSelectorKind = 17,
        kFieldIdTicks = 18,
        kFieldIdTickLabel = 19,
        kFieldIdSecure = 20,
        kFieldIdOptionValue = 21,
        kFieldIdDescription = 22,
        kFieldIdGroup = 23,
    };
    static constexpr int kMaxRowId = kFieldIdGroup;
    // The table's own name row (writable) replaces the base's.
    static constexpr bool kReplacesNameRow = true;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];

    ZepJSFormField(JSContext* cx, JS::HandleObject obj);
    ~ZepJSFormField() override;
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);
    // Defines FormField and the preferences object.
    [[nodiscard]] static bool InitClasses(JSContext* cx, JS::HandleObject global);

    const ZRK::SmartPtr<ZFFormField>& GetField() const { return fField; }
    // The hooks of the preferences object: a FormField defined or assigned
    // under a name is attached under it; a deleted name leaves the form.
    static void AttachField(JSContext* cx, const ZFString& name, JS::HandleValue value);
    static void DetachField(JSContext* cx, const ZFString& name);

    ZFString GetClassName() override { return ZFString("FormField"); }
    bool WantsName() override { return false; }
    void PublishName() override;
    ZFString MakeDefaultName() override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    // The texts of the array kept in the row (empty when it is no array;
    // undefined elements skipped).
    std::vector<ZFString> ReadList(int id);
    // Rewrites option and optionValue from the pairs (null without pairs).
    void WriteOptions(const std::vector<ZFFormField::Option>& options);
    // Appends to the array kept in the row, made an array first when needed.
    void AppendToList(int id, const ZFString& text);

private:
    ZRK::SmartPtr<ZFFormField> fField;
};

class ZepJSFormGroup final : public ZepJSClass<ZepJSFormGroup> {
public:
    enum GroupRowId : int8_t {
        kGroupIdID = 2,
        kGroupIdTitle = 3,
        kGroupIdIcon = 4,
        kGroupIdOrder = 5,
    };
    static constexpr int kMaxRowId = kGroupIdOrder;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];

    ZepJSFormGroup(JSContext* cx, JS::HandleObject obj);
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);
    // Defines FormGroup and the preferenceGroups object.
    [[nodiscard]] static bool InitClasses(JSContext* cx, JS::HandleObject global);

    const ZRK::SmartPtr<ZFFormGroup>& GetGroup() const { return fGroup; }
    const ZFString& GetIDProperty() const { return fID; }
    // The hooks of the preferenceGroups object.
    static void AttachGroup(JSContext* cx, const ZFString& name, JS::HandleValue value);
    static void DetachGroup(JSContext* cx, const ZFString& name);

    ZFString GetClassName() override { return ZFString("PrefGroup"); }
    bool WantsName() override { return false; }
    void PublishName() override;
    ZFString MakeDefaultName() override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

private:
    ZRK::SmartPtr<ZFFormGroup> fGroup;
    ZFString fID;
};
