/*
 * Gives scripts the FormField and FormGroup objects, thin wrappers whose computed properties read
 * and write a native field or group. PublishName defines a wrapper under its name on the watched
 * global preferences or preferenceGroups, and that definition runs the attach hook, which names
 * the native object and registers it with the host. A script assigning a wrapper to such a global
 * takes the same path, and removal runs the detach hook. The list properties of a field are the
 * exception to the native storage: they live as JS arrays in the wrapper's stored values, where
 * ReadList, WriteOptions and AppendToList work on them.
 */
#include "ZepJSFormField.h"

#include <cstring>

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "ZFFileUtils.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSWatchedObject.h"

namespace {

// kRow is the attribute set shared by the rows of both tables. kComputed marks rows answered by
// GetProperty and SetProperty, and kAlias adds the mark for a second name of a property that has
// its own row.
constexpr int32_t kRow = kZepJSEnumerate | kZepJSPermanent;
constexpr int32_t kComputed = kZepJSComputedFlag;
constexpr int32_t kAlias = kZepJSAliasFlag | kZepJSComputedFlag;

// Null-tolerant at both steps: no context gives no host, and callers test the one result.
ZepJSHost* HostOf(ZepJSContext* context) {
    return context ? context->GetOwner() : nullptr;
}

// Indexed by the field's type number, so the order must match ZFFormField's type values: 1 reads
// as "popup", 6 as "color". A new word also needs the bounds 7 in GetProperty and 8 in SetProperty
// raised.
const char* const kTypeWords[] = {"text",     "popup", "checkbox", "slider",
                                  "selector", "font",  "color",    "hotkey"};

// Defines name on the global object `watched`, which runs its attach hook.
void DefineOnWatched(JSContext* cx, ZepJSContext* context, const char* watched,
                     const ZFString& name, JS::HandleObject obj) {
    // An empty name would define a property with an empty key, so such an object stays
    // unpublished.
    if (!context || name.empty())
        return;
    JS::RootedObject global(cx, context->GetGlobal());
    JS::RootedValue holder(cx);
    // A script may have replaced the global with a plain value, hence the object test. Clearing
    // the pending exception lets the caller carry on as if nothing had been thrown.
    if (!JS_GetProperty(cx, global, watched, &holder) || !holder.isObject()) {
        ZepJSClearException(cx, "publishing is best effort, as for globals");
        return;
    }
    JS::RootedObject target(cx, &holder.toObject());
    if (!JS_DefineProperty(cx, target, name.c_str(), obj, JSPROP_ENUMERATE))
        ZepJSClearException(cx, "publishing is best effort, as for globals");
}

} // namespace

// Attach hook of preferences. The property name wins over the name the wrapper had: after
// preferences.city = field, a field called pref001 is called city. Values that are not FormField
// objects are ignored.
void ZepJSFormField::AttachField(JSContext* cx, const ZFString& name, JS::HandleValue value) {
    ZepJSFormField* wrapper =
        value.isObject() ? ZepJSFormField::FromObject(&value.toObject()) : nullptr;
    if (!wrapper)
        return;
    // Wrapper and native field each hold a copy of the name, and Detach looks the field up by the
    // wrapper's copy, so the two must change together. This happens even when there is no host to
    // register with.
    wrapper->SetName(name);
    wrapper->GetField()->SetName(name);
    ZepJSHost* host = HostOf(ZepJSGetOwnerContext(cx));
    if (!host)
        return;
    // The preferences store is attached first, so the host receives a field that is already
    // connected to it.
    wrapper->GetField()->AttachPrefs(host->GetFormPrefs());
    host->AddFormField(wrapper->GetField());
}

// Removes by name alone, without checking which object is registered there. Detach below does make
// that check.
void ZepJSFormField::DetachField(JSContext* cx, const ZFString& name) {
    if (ZepJSHost* host = HostOf(ZepJSGetOwnerContext(cx)))
        host->RemoveFormField(name);
}

// Attach hook of preferenceGroups. The property name becomes the native group's ID, the key that
// Detach later uses to find the group at the host.
void ZepJSFormGroup::AttachGroup(JSContext* cx, const ZFString& name, JS::HandleValue value) {
    ZepJSFormGroup* wrapper =
        value.isObject() ? ZepJSFormGroup::FromObject(&value.toObject()) : nullptr;
    if (!wrapper)
        return;
    wrapper->SetName(name);
    wrapper->GetGroup()->SetID(name);
    if (ZepJSHost* host = HostOf(ZepJSGetOwnerContext(cx)))
        host->AddFormGroup(wrapper->GetGroup());
}

void ZepJSFormGroup::DetachGroup(JSContext* cx, const ZFString& name) {
    if (ZepJSHost* host = HostOf(ZepJSGetOwnerContext(cx)))
        host->RemoveFormGroup(name);
}

namespace {

// Converts a script number to int32 by dropping the fraction: 7.9 gives 7 and -7.9 gives -7. NaN,
// infinities and values out of range, such as 3000000000, give 0.
int32_t TruncatedInt(JSContext* cx, JS::HandleValue v) {
    double d = ZepJSValueToDouble(cx, v);
    // Written as a negated range test because NaN fails both comparisons and so lands here too.
    // The bounds are exclusive and one beyond int32, so -2147483648.5 still passes and truncates
    // to -2147483648. Casting a double outside the range would be undefined behaviour.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return 0;
    return int32_t(d);
}

} // namespace

// ---- FormField ----

const JSClass ZepJSFormField::kClass = ZepJSClass<ZepJSFormField>::ClassRecord("FormField");

// Rows with code 0 are the lists, kept as stored values and not computed. The pairs
// style/selectorStyle and kind/selectorKind share one id, so a single switch case serves both
// names. The null row ends the table.
const ZepJSPropDef ZepJSFormField::kTable[] = {
    {"name", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdName)},
    {"title", kZepJSLocalizedString, ZepJSPropCode(kComputed, kRow, kFieldIdTitle)},
    {"type", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdType)},
    {"value", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdValue)},
    {"defaultValue", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdDefaultValue)},
    {"minLength", kZepJSInteger, ZepJSPropCode(kComputed, kRow, kFieldIdMinLength)},
    {"maxLength", kZepJSInteger, ZepJSPropCode(kComputed, kRow, kFieldIdMaxLength)},
    {"option", kZepJSStringList, ZepJSPropCode(0, kRow, kFieldIdOption)},
    {"optionValue", kZepJSStringList, ZepJSPropCode(0, kRow, kFieldIdOptionValue)},
    {"hidden", kZepJSBoolean, ZepJSPropCode(kComputed, kRow, kFieldIdHidden)},
    {"notSaved", kZepJSBoolean, ZepJSPropCode(kComputed, kRow, kFieldIdNotSaved)},
    {"extension", kZepJSStringList, ZepJSPropCode(0, kRow, kFieldIdExtension)},
    {"multiple", kZepJSBoolean, ZepJSPropCode(kComputed, kRow, kFieldIdMultiple)},
    {"style", kZepJSString, ZepJSPropCode(kAlias, kRow, kFieldIdSelectorStyle)},
    {"selectorStyle", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdSelectorStyle)},
    {"directory", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdDirectory)},
    {"kind", kZepJSString, ZepJSPropCode(kAlias, kRow, kFieldIdSelectorKind)},
    {"selectorKind", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdSelectorKind)},
    {"ticks", kZepJSInteger, ZepJSPropCode(kComputed, kRow, kFieldIdTicks)},
    {"tickLabel", kZepJSStringList, ZepJSPropCode(0, kRow, kFieldIdTickLabel)},
    {"secure", kZepJSBoolean, ZepJSPropCode(kComputed, kRow, kFieldIdSecure)},
    {"description", kZepJSLocalizedString, ZepJSPropCode(kComputed, kRow, kFieldIdDescription)},
    {"group", kZepJSString, ZepJSPropCode(kComputed, kRow, kFieldIdGroup)},
    {nullptr, 0, 0},
};

ZepJSFormField::ZepJSFormField(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fField(ZFFormField::Make(this)) {}

// The field is shared with the host and may outlive this wrapper, so its back pointer must go. The
// comparison leaves the pointer alone if Detach has already cleared it or it names another
// wrapper.
ZepJSFormField::~ZepJSFormField() {
    if (fField->GetScriptObject() == this)
        fField->SetScriptObject(nullptr);
}

bool ZepJSFormField::InitClasses(JSContext* cx, JS::HandleObject global) {
    // The watched global is defined after the class succeeds; a failure in either step is returned
    // to the caller.
    return InitClass(cx, global) &&
           ZepJSDefineWatchedGlobal(cx, global, "preferences", &AttachField, &DetachField);
}

bool ZepJSFormField::Constructed(const JS::CallArgs&) {
    SetDefaultName();
    return true;
}

// The host supplies the numbered name, with at least three digits, in the form pref007. Without a
// host there is no counter, and the plain word is used.
ZFString ZepJSFormField::MakeDefaultName() {
    ZepJSHost* host = HostOf(fScriptContext);
    return host ? host->NextObjectName("pref%03d") : ZFString("pref");
}

// Defining the property on preferences is what registers the field, through AttachField; nothing
// is added to the host directly here.
void ZepJSFormField::PublishName() {
    JS::RootedObject obj(fContext, GetScriptObject());
    if (obj)
        DefineOnWatched(fContext, fScriptContext, "preferences", GetName(), obj);
}

void ZepJSFormField::Detach() {
    // The field keeps its own lists from now on.
    fField->SetScriptObject(nullptr);
    // Only this object's own field: a field that replaced it under the same
    // name stays.
    ZepJSHost* host = HostOf(fScriptContext);
    // Compares the registered field itself, not just its name. If two objects were both called
    // city, the host holds the later one, and detaching the earlier must not remove it.
    if (host && host->GetFormField(GetName()) == fField)
        host->RemoveFormField(GetName());
}

// Named properties go to the base class; integer ids are table rows answered from the native
// field. Numbers and flags are both returned as int32 values.
bool ZepJSFormField::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSObject::GetProperty(id, vp);
    JSContext* cx = fContext;
    ZFFormField* f = fField.get();
    switch (id.toInt()) {
    case kFieldIdName:
        return ZepJSSetStringResult(cx, f->GetName(), vp);
    case kFieldIdTitle:
        return ZepJSSetStringResult(cx, f->GetTitle(), vp);
    case kFieldIdType: {
        int32_t type = f->GetType();
        // A type number outside the word table reads as "text", which also keeps the index within
        // bounds.
        return ZepJSSetStringResult(
            cx, ZFString(type >= 0 && type <= 7 ? kTypeWords[type] : "text"), vp);
    }
    case kFieldIdValue:
        return ZepJSSetStringResult(cx, f->GetValue(), vp);
    case kFieldIdDefaultValue:
        return ZepJSSetStringResult(cx, f->GetDefaultValue(), vp);
    case kFieldIdMinLength:
        vp.setInt32(f->GetMinLength());
        return true;
    case kFieldIdMaxLength:
        vp.setInt32(f->GetMaxLength());
        return true;
    case kFieldIdHidden:
        vp.setInt32(f->IsHidden());
        return true;
    case kFieldIdNotSaved:
        vp.setInt32(f->IsNotSaved());
        return true;
    case kFieldIdMultiple:
        vp.setInt32(f->IsMultiple());
        return true;
    case kFieldIdSecure:
        vp.setInt32(f->IsSecure());
        return true;
    case kFieldIdSelectorStyle: {
        int32_t style = f->GetSelectorStyle();
        // A style other than 0 or 1 reads as an empty string, whereas an unlisted kind below reads
        // as "both".
        return ZepJSSetStringResult(cx,
                                    ZFString(style == 0   ? "open"
                                             : style == 1 ? "save"
                                                          : ""),
                                    vp);
    }
    case kFieldIdDirectory:
        return ZepJSSetStringResult(cx, f->GetDirectory(), vp);
    case kFieldIdSelectorKind: {
        int32_t kind = f->GetSelectorKind();
        return ZepJSSetStringResult(cx,
                                    ZFString(kind == 0   ? "folders"
                                             : kind == 1 ? "files"
                                                         : "both"),
                                    vp);
    }
    case kFieldIdTicks:
        vp.setInt32(f->GetTicks());
        return true;
    case kFieldIdDescription:
        return ZepJSSetStringResult(cx, f->GetDescription(), vp);
    case kFieldIdGroup:
        return ZepJSSetStringResult(cx, f->GetGroup(), vp);
    default:
        // The lists and ids outside the table keep their stored values.
        return true;
    }
}

bool ZepJSFormField::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSObject::SetProperty(id, vp);
    JSContext* cx = fContext;
    ZFFormField* f = fField.get();
    switch (id.toInt()) {
    // The name is converted once and given to both holders, keeping field and wrapper in step.
    case kFieldIdName: {
        ZFString name = ZepJSValueToString(cx, vp);
        f->SetName(name);
        SetName(name);
        return true;
    }
    case kFieldIdTitle:
        f->SetTitle(ZepJSValueToString(cx, vp));
        return true;
    case kFieldIdType: {
        // Matching ignores case, so "PopUp" becomes "popup" and type 1. The original spelling is
        // kept in word for the log message.
        ZFString word = ZepJSValueToString(cx, vp);
        ZFString lower = word;
        lower.to_lower();
        int32_t type = -1;
        for (int32_t i = 0; i < 8; ++i)
            if (lower == kTypeWords[i])
                type = i;
        // The British spelling is accepted on input but is not in the word table, so the property
        // reads back as "color".
        if (lower == "colour")
            type = ZFFormField::kColor;
        // An unknown word is not an error for the script: it is logged if there is a logger, and
        // the field becomes a text field.
        if (type < 0) {
            if (ZFLogger* logger = fScriptContext ? fScriptContext->GetLogger() : nullptr)
                logger->LogError("'%s' is not a valid type for preference '%s'; defaulting to "
                                 "'text'",
                                 word.c_str(), GetName().c_str());
            type = ZFFormField::kText;
        }
        f->SetType(type);
        return true;
    }
    case kFieldIdValue:
        f->SetValue(ZepJSValueToString(cx, vp));
        return true;
    case kFieldIdDefaultValue:
        f->SetDefaultValue(ZepJSValueToString(cx, vp));
        return true;
    case kFieldIdMinLength:
        // Text that is not a number arrives as 0. Negative numbers are passed on unchanged, so
        // limits are up to the field.
        f->SetMinLength(TruncatedInt(cx, vp));
        return true;
    case kFieldIdMaxLength:
        f->SetMaxLength(TruncatedInt(cx, vp));
        return true;
    case kFieldIdHidden:
        f->SetHidden(ZepJSValueToBool(cx, vp));
        return true;
    case kFieldIdNotSaved:
        f->SetNotSaved(ZepJSValueToBool(cx, vp));
        return true;
    case kFieldIdMultiple:
        f->SetMultiple(ZepJSValueToBool(cx, vp));
        return true;
    case kFieldIdSecure:
        f->SetSecure(ZepJSValueToBool(cx, vp));
        return true;
    case kFieldIdSelectorStyle: {
        // Case matters here, unlike for type. Other words leave the current style untouched.
        ZFString text = ZepJSValueToString(cx, vp);
        if (text == "open")
            f->SetSelectorStyle(0);
        else if (text == "save")
            f->SetSelectorStyle(1);
        return true;
    }
    case kFieldIdDirectory:
        f->SetDirectory(ZepJSValueToString(cx, vp));
        return true;
    case kFieldIdSelectorKind: {
        // Singular and plural are both accepted. In contrast to the style, an unrecognised word
        // does change the value, to 2, which reads back as "both".
        ZFString text = ZepJSValueToString(cx, vp);
        if (text == "files" || text == "file")
            f->SetSelectorKind(1);
        else if (text == "folders" || text == "folder")
            f->SetSelectorKind(0);
        else
            f->SetSelectorKind(2);
        return true;
    }
    case kFieldIdTicks:
        f->SetTicks(TruncatedInt(cx, vp));
        return true;
    case kFieldIdDescription:
        f->SetDescription(ZepJSValueToString(cx, vp));
        return true;
    case kFieldIdGroup:
        f->SetGroup(ZepJSValueToString(cx, vp));
        return true;
    // The list ids come here: the native field has no copy to update, and returning true lets the
    // assignment stand.
    default:
        return true;
    }
}

// Copies a stored list into native strings. Unset values and non-arrays give an empty result.
// Undefined elements and holes are left out, so positions can shift: ["a", undefined, "b"] gives
// a, b. Null is not undefined and is converted to a string.
std::vector<ZFString> ZepJSFormField::ReadList(int id) {
    std::vector<ZFString> out;
    JSContext* cx = fContext;
    JS::RootedValue v(cx, GetStoredValue(id));
    bool isArray = false;
    if (!v.isObject())
        return out;
    JS::RootedObject array(cx, &v.toObject());
    uint32_t length = 0;
    if (!JS::IsArrayObject(cx, array, &isArray) || !isArray ||
        !JS::GetArrayLength(cx, array, &length)) {
        ZepJSClearException(cx, "not a list: read as empty");
        return out;
    }
    for (uint32_t i = 0; i < length; ++i) {
        JS::RootedValue element(cx);
        // Reading an element can run a script getter that throws. Clearing the exception keeps it
        // from surfacing in a later, unrelated call.
        if (!JS_GetElement(cx, array, i, &element)) {
            ZepJSClearException(cx, "a throwing element is skipped");
            continue;
        }
        if (!element.isUndefined())
            out.push_back(ZepJSValueToString(cx, element));
    }
    return out;
}

// Splits native pairs into two parallel arrays joined by index: second is the text shown in
// option, first the value in optionValue. The pair (1, One) puts One in option and 1 in
// optionValue. With no options both properties become null, not empty arrays.
void ZepJSFormField::WriteOptions(const std::vector<ZFFormField::Option>& options) {
    JSContext* cx = fContext;
    if (!GetScriptObject())
        return;
    if (options.empty()) {
        SetStoredValue(kFieldIdOption, JS::NullValue());
        SetStoredValue(kFieldIdOptionValue, JS::NullValue());
        return;
    }
    // Both arrays are created before either is stored, so running out of memory cannot leave a new
    // list beside an old one.
    JS::RootedObject texts(cx, JS::NewArrayObject(cx, 0));
    JS::RootedObject values(cx, JS::NewArrayObject(cx, 0));
    if (!texts || !values) {
        ZepJSClearException(cx, "out of memory: the lists stay as they were");
        return;
    }
    // The arrays are stored while still empty and filled in place, so elements written before a
    // refusal remain visible.
    SetStoredValue(kFieldIdOption, JS::ObjectValue(*texts));
    SetStoredValue(kFieldIdOptionValue, JS::ObjectValue(*values));
    for (size_t i = 0; i < options.size(); ++i)
        if (!ZepJSSetStringElement(cx, texts, uint32_t(i), options[i].second) ||
            !ZepJSSetStringElement(cx, values, uint32_t(i), options[i].first)) {
            ZepJSClearException(cx, "filling stops at the first refusal");
            return;
        }
}

// Adds to the live array held by the property, so a script that kept a reference to it sees the
// new element.
void ZepJSFormField::AppendToList(int id, const ZFString& text) {
    JSContext* cx = fContext;
    if (!GetScriptObject())
        return;
    JS::RootedValue v(cx, GetStoredValue(id));
    bool isArray = false;
    JS::RootedObject array(cx, v.isObject() ? &v.toObject() : nullptr);
    if (array && !JS::IsArrayObject(cx, array, &isArray))
        ZepJSClearException(cx, "treated as no array");
    // An unset or non-array value is replaced by a new array, which becomes the property's value
    // before the text goes in.
    if (!isArray) {
        array = JS::NewArrayObject(cx, 0);
        if (!array) {
            ZepJSClearException(cx, "out of memory: the list stays as it was");
            return;
        }
        SetStoredValue(id, JS::ObjectValue(*array));
    }
    uint32_t length = 0;
    // The old length is the next free index: a list of two gets the text at index 2.
    if (!JS::GetArrayLength(cx, array, &length) || !ZepJSSetStringElement(cx, array, length, text))
        ZepJSClearException(cx, "the list stays as it was");
}

// ---- FormGroup ----

const JSClass ZepJSFormGroup::kClass = ZepJSClass<ZepJSFormGroup>::ClassRecord("FormGroup");

// Only the computed rows exist here; icon is typed as a path because scripts and the native group
// use different path forms.
const ZepJSPropDef ZepJSFormGroup::kTable[] = {
    {"id", kZepJSString, ZepJSPropCode(kComputed, kRow, kGroupIdID)},
    {"title", kZepJSLocalizedString, ZepJSPropCode(kComputed, kRow, kGroupIdTitle)},
    {"icon", kZepJSPath, ZepJSPropCode(kComputed, kRow, kGroupIdIcon)},
    {"order", kZepJSInteger, ZepJSPropCode(kComputed, kRow, kGroupIdOrder)},
    {nullptr, 0, 0},
};

ZepJSFormGroup::ZepJSFormGroup(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fGroup(ZFFormGroup::Make()) {}

bool ZepJSFormGroup::InitClasses(JSContext* cx, JS::HandleObject global) {
    return InitClass(cx, global) &&
           ZepJSDefineWatchedGlobal(cx, global, "preferenceGroups", &AttachGroup, &DetachGroup);
}

bool ZepJSFormGroup::Constructed(const JS::CallArgs&) {
    SetDefaultName();
    return true;
}

// Works as for fields, with its own prefix so that group names stand apart from field names.
ZFString ZepJSFormGroup::MakeDefaultName() {
    ZepJSHost* host = HostOf(fScriptContext);
    return host ? host->NextObjectName("prefGroup%03d") : ZFString("prefGroup");
}

void ZepJSFormGroup::PublishName() {
    ZepJSHost* host = HostOf(fScriptContext);
    // The test must come before the definition below, since afterwards the host would hold this
    // very group and the warning would fire for it. A duplicate is reported, not refused. The
    // context needs no null check here, because a host was obtained through it.
    if (host && host->HasFormGroup(GetName()))
        if (ZFLogger* logger = fScriptContext->GetLogger())
            logger->LogError("Warning: You have multiple preference groups defined with the "
                             "name '%s'.",
                             GetName().c_str());
    JS::RootedObject obj(fContext, GetScriptObject());
    if (obj)
        DefineOnWatched(fContext, fScriptContext, "preferenceGroups", GetName(), obj);
}

void ZepJSFormGroup::Detach() {
    // Only this object's own group: a later group of the same id stays.
    ZepJSHost* host = HostOf(fScriptContext);
    // Looks up by the ID set at attach time and compares the group itself before removing.
    if (host && host->GetFormGroup(fGroup->GetID()) == fGroup)
        host->RemoveFormGroup(fGroup->GetID());
}

bool ZepJSFormGroup::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSObject::GetProperty(id, vp);
    switch (id.toInt()) {
    case kGroupIdID:
        return ZepJSSetStringResult(fContext, fID, vp);
    case kGroupIdTitle:
        return ZepJSSetStringResult(fContext, fGroup->GetTitle(), vp);
    case kGroupIdIcon:
        // The native group keeps the icon in platform form; it is converted to the script's form
        // here and back again in SetProperty.
        return ZepJSSetStringResult(fContext, ZepPlatformToJSPath(fGroup->GetIcon()), vp);
    case kGroupIdOrder:
        vp.setInt32(fGroup->GetOrder());
        return true;
    default:
        // Unlike a field, a group hands integer ids it does not know to the base class.
        return ZepJSObject::GetProperty(id, vp);
    }
}

bool ZepJSFormGroup::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSObject::SetProperty(id, vp);
    switch (id.toInt()) {
    case kGroupIdID:
        fID = ZepJSValueToString(fContext, vp);
        return true;
    case kGroupIdTitle:
        fGroup->SetTitle(ZepJSValueToString(fContext, vp));
        return true;
    case kGroupIdIcon:
        fGroup->SetIcon(ZepJSToPlatformPath(ZepJSValueToString(fContext, vp)));
        return true;
    case kGroupIdOrder:
        fGroup->SetOrder(TruncatedInt(fContext, vp));
        return true;
    default:
        return ZepJSObject::SetProperty(id, vp);
    }
}
