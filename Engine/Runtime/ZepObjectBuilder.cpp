/*
 * Builds script objects from the elements of a widget description. ZepBuildObject hands each
 * attribute, then each child element, to ZepApplyProperty, which finds the matching property row
 * and converts the text by the row's type. The functions for hot keys, timers and preferences
 * create an object, have it built, and then do what needs the finished object, such as checking
 * handlers or setting options. They share the loader's option lists and window preference mask, so
 * the engine's window preferences must be added after the widget's own were read. ObjectBuilders
 * offers all this to the loader.
 */
#include "ZepObjectBuilder.h"

#include <strings.h>

#include "ZFCSSParser.h"
#include "ZFFileUtils.h"
#include "ZFHotKey.h"
#include "ZFWidgetContext.h"
#include "ZepJSFormField.h"
#include "ZepJSHotKey.h"
#include "ZepLocalizedStrings.h"
#include "ZepJSObject.h"
#include "ZepJSProgramObject.h"
#include "ZepJSShadow.h"
#include "ZepJSStyle.h"
#include "ZepJSTimer.h"
#include "ZepJSView.h"
#include "ZepAboutElements.h"
#include "ZepContentElements.h"
#include "ZepProgramAdapters.h"
#include "ZepScriptElements.h"

namespace {

// The program's view of a script hot key. Like a filed window or timer, it
// keeps its script object, and so the handlers, alive while filed.
class ProgramHotKey : public ZepProgramHotKey {
public:
    // Roots the script object for as long as this adapter lives; the destructor holds the matching
    // Unroot. The root that ZepBuildObject takes has already ended when the adapter is made, so it
    // cannot stand in for this one.
    explicit ProgramHotKey(const ZRK::SmartPtr<ZepJSHotKey>& hotKey)
        : fHotKey(hotKey), fObject(ZepJSProgramObject::Make(hotKey)) {
        fHotKey->Root();
    }
    ~ProgramHotKey() override { fHotKey->Unroot(); }
    ZFString GetObjectName() const override { return fObject->GetObjectName(); }
    void SetObjectName(const ZFString& name) override { fObject->SetObjectName(name); }
    ZepJSObject* GetScriptObject() const override { return fHotKey.get(); }
    bool HasHandler(const ZFString& name) override { return fObject->HasHandler(name); }
    ZFString GetID() const override { return fHotKey->GetID(); }
    // A registration of 0 is reported as -1; other numbers are passed on as they are.
    int GetRegistrationNumber() const override {
        uint32_t registration = fHotKey->GetHotKey()->GetRegistration();
        return registration == 0 ? -1 : static_cast<int>(registration);
    }

private:
    ZRK::SmartPtr<ZepJSHotKey> fHotKey;
    ZRK::SmartPtr<ZepJSProgramObject> fObject;
};

// Null when the loader has no context or the context has no scripting. Callers take null as a
// reason to build nothing, so the description still loads without those objects.
JSContext* ScriptContextOf(ZepDescriptionLoader& loader) {
    ZepWidgetScripting* scripting = loader.context ? loader.context->GetScripting() : nullptr;
    return scripting ? scripting->GetJSContext() : nullptr;
}

// Looks in the engine's strings, unlike the localized rows of ZepApplyProperty, which ask the
// widget's context. A key may be the English text itself ("Window") or a symbolic one
// ("ignore_mouse_desc").
ZFString Localized(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

bool IsElement(const ZRK::SmartPtr<ZFXMLNode>& node) {
    return node && node->GetNodeType() == ZFXMLNode::kElementNode;
}

} // namespace

ZFString ZepGetAttributeText(const ZRK::SmartPtr<ZFXMLNode>& element, const ZFString& name) {
    ZFString value;
    if (element)
        element->GetAttribute(name, value);
    return value;
}

// The result tells only whether the name is known to descriptions, not whether the value was
// taken. A refused value therefore gives true and causes no "unrecognized" warning in
// ZepBuildObject.
bool ZepApplyProperty(ZepDescriptionLoader& loader, ZepJSObject* object,
                      const ZRK::SmartPtr<ZFXMLNode>& node, ZepStringListReader reader) {
    const ZFString name = node->GetName();
    // Script-only rows count as unknown here, so a description that names one gets the same
    // warning as for a misspelt name.
    const ZepJSPropDef* row = object->FindProperty(name.c_str(), kZepJSLookupAttribute);
    if (!row || row->type == kZepJSScriptOnly)
        return false;
    // The setters get the table's spelling of the name, because the node may be written in another
    // case.
    const char* rowName = row->name;
    // A row the object refuses stays as it was (the loader reads on).
    switch (row->type) {
    case kZepJSName:
        object->SetName(ZepReadNodeValue(loader, node));
        break;
    case kZepJSString:
        static_cast<void>(object->SetStringProperty(rowName, ZepReadNodeValue(loader, node)));
        break;
    case kZepJSLocalizedString:
        static_cast<void>(object->SetStringProperty(
            rowName, loader.context->GetLocalizedString(ZepReadNodeValue(loader, node))));
        break;
    case kZepJSPath:
        static_cast<void>(object->SetStringProperty(
            rowName, ZepJSToPlatformPath(ZepReadNodeValue(loader, node))));
        break;
    case kZepJSInteger:
    case kZepJSOpacity:
        static_cast<void>(object->SetIntProperty(
            rowName, ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255)));
        break;
    case kZepJSNumber:
        static_cast<void>(object->SetDoubleProperty(
            rowName, ZepParseFloat(loader, ZepReadNodeValue(loader, node))));
        break;
    case kZepJSBoolean:
        static_cast<void>(object->SetBoolProperty(
            rowName, ZepParseBoolValue(loader, ZepReadNodeValue(loader, node), ZFString(rowName))));
        break;
    // The handler reader works on program objects, so the script object is wrapped for the length
    // of this case.
    case kZepJSHandler: {
        ZRK::SmartPtr<ZepJSProgramObject> target =
            ZepJSProgramObject::Make(ZRK::SmartPtr<ZepJSObject>::make_ref(object));
        ZepReadHandlerText(loader, target.get(), ZFString(rowName), node);
        break;
    }
    // Without a reader the row is accepted and dropped in silence. Hot keys, timers and preference
    // groups pass none; preferences pass ZepAddPreferenceOptions.
    case kZepJSStringList:
        if (reader)
            reader(loader, object, node);
        break;
    case kZepJSScriptElement:
        ZepAddScript(loader, node);
        break;
    // The child is built completely before it joins its parent, which is what puts children ahead
    // of their container in the stacking order of older widgets. A builder may return no view, or
    // a view without a script object; then nothing is added.
    case kZepJSChildElement:
        if (ZepDescriptionBuilders* builders = ZepGetDescriptionBuilders()) {
            ZRK::SmartPtr<ZepProgramView> child = builders->AddWindowContent(loader, node);
            if (ZepJSObject* script = child ? child->GetScriptObject() : nullptr)
                object->AddChild(script);
        }
        break;
    case kZepJSWindow:
        ZepApplyWindowReference(loader, object, node);
        break;
    case kZepJSMenuItemList:
        ZepReadContextMenuItems(loader, node, object);
        break;
    // Reading starts from an empty shadow, not from the one the object has now, so parts the
    // element leaves out do not carry over from an earlier value. The property takes a script
    // value, so without a script context it stays unchanged.
    case kZepJSShadow: {
        ZFShadow shadow = ZepEmptyShadow();
        ZepReadShadowElement(loader, node, shadow);
        JSContext* cx = ScriptContextOf(loader);
        ZRK::SmartPtr<ZepJSShadow> value = cx ? ZepJSShadow::Make(cx, shadow) : nullptr;
        if (value) {
            // Rooted because setting the property may allocate in the script engine, and a
            // collection must not take the new shadow object meanwhile.
            JS::RootedValue v(cx, JS::ObjectValue(*value->GetScriptObject()));
            static_cast<void>(object->SetValueProperty(rowName, v));
        }
        break;
    }
    case kZepJSStyle:
        ZepApplyStyleAttribute(loader, object, node);
        break;
    // Row types without a case are accepted without effect, and the function still returns true.
    default:
        break;
    }
    return true;
}

void ZepApplyStyleAttribute(ZepDescriptionLoader& loader, ZepJSObject* object,
                            const ZRK::SmartPtr<ZFXMLNode>& node) {
    // A child element of that name is accepted and means nothing.
    if (node->GetNodeType() != ZFXMLNode::kAttributeNode)
        return;
    // Only UI objects carry a style. For other objects, or when no style object exists yet, the
    // attribute is ignored without a message.
    auto* styled = dynamic_cast<ZepJSUIObject*>(object);
    ZepJSStyle* wrapper = styled ? styled->GetStyle() : nullptr;
    if (!wrapper || !wrapper->GetStyle())
        return;
    ZRK::CSS::Parser parser;
    if (loader.context)
        parser.SetLog(loader.context->GetLogger());
    parser.SetText(node->GetValue(), static_cast<int32_t>(node->GetLineNumber()));
    parser.ParseDeclarationList(*wrapper->GetStyle());
}

// The order of steps matters: properties first, then the name, then the stacking number, and
// publishing last, so that scripts find the object complete and under its final name. The loading
// state lasts through naming and stacking and ends just before the name is published.
void ZepBuildObject(ZepDescriptionLoader& loader, ZepJSObject* object,
                    const ZRK::SmartPtr<ZFXMLNode>& element, ZepStringListReader reader) {
    // Handlers, shadows and child objects are created in the script engine during the build; the
    // root keeps this object from being collected meanwhile.
    object->Root();
    object->SetLoading(true);
    // The attribute map is ordered by name.
    const ZFXMLNamedNodeMap& attributes = element->GetAttributes();
    // The order in which attributes were written in the description is therefore lost, and no
    // property may depend on it.
    for (unsigned long i = 0; i < attributes.Length(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> attribute = attributes.Item(i);
        if (attribute && !ZepApplyProperty(loader, object, attribute, reader))
            ZepWarnUnrecognized(loader, attribute);
    }
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (!IsElement(child))
            continue;
        // Before 4.0 an attribute of the same name wins over the element.
        ZFString ignored;
        // Attributes were applied above, so a later element of the same name sets the property a
        // second time. With the attribute name="a" and a child element holding "b", the object
        // ends as "b" from 4.0 on; before that it stays "a" and the element gets a warning.
        if (!loader.version40 && element->GetAttribute(child->GetName(), ignored)) {
            ZepWarnUnrecognized(loader, child);
            continue;
        }
        if (!ZepApplyProperty(loader, object, child, reader))
            ZepWarnUnrecognized(loader, child);
    }
    object->Unroot();

    // Three outcomes: an object without a name gets a default one; one that wants its name
    // registered keeps it only if the registration succeeds, else it also falls back to a default;
    // any other keeps the name from the description unregistered.
    if (object->GetName().empty()) {
        object->SetDefaultName();
    } else if (object->WantsName()) {
        ZRK::SmartPtr<ZepJSProgramObject> named =
            ZepJSProgramObject::Make(ZRK::SmartPtr<ZepJSObject>::make_ref(object));
        if (!ZepRegisterObjectName(loader, named.get(), element))
            object->SetDefaultName();
    }
    // Older widgets stack their views in the order the description finishes
    // them: children before their container, siblings in document order.
    if (!loader.context->HasCompatibility(kZepCompatOwnZOrder)) {
        auto* view = dynamic_cast<ZepJSView*>(object);
        // A stacking order of -1 means that the description set none. A view with its own value
        // keeps it and uses up no number of the context.
        if (view && view->GetView() && view->GetView()->GetZOrder() == -1)
            view->GetView()->SetZOrder(loader.context->NextZOrder());
    }
    object->SetLoading(false);
    object->PublishName();
    loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding %s item: %s\n",
                        object->GetClassName().c_str(), object->GetName().c_str());
}

// Handlers, key and modifier can be checked only after the build, since each may come from an
// attribute or a child element. A missing handler is logged as a warning, a missing key or
// modifier as an error; in both cases the hot key is filed all the same.
void ZepAddHotKey(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    JSContext* cx =
        loader.context->GetScripting() ? loader.context->GetScripting()->GetJSContext() : nullptr;
    if (!cx)
        return;
    ZRK::SmartPtr<ZepJSHotKey> hotKey = ZepJSHotKey::Make(cx);
    if (!hotKey)
        return;
    ZepBuildObject(loader, hotKey.get(), element, nullptr);
    const int line = static_cast<int>(element->GetLineNumber());
    if (!hotKey->HasHandler("onKeyUp") && !hotKey->HasHandler("onKeyDown"))
        loader.context->Log(ZFWidgetContext::LogKind::kMessage,
                            "Warning: hotkey '%s' has no 'onKeyDown' or 'onKeyUp' action (at line "
                            "%d)",
                            hotKey->GetName().c_str(), line);
    loader.context->AddHotKey(ZRK::SmartPtr<ZepProgramHotKey>(new ProgramHotKey(hotKey)));
    if (hotKey->GetHotKey()->GetKey().empty() || hotKey->GetHotKey()->GetModifier().empty())
        loader.context->Log(ZFWidgetContext::LogLine::At(loader.path, line),
                            "Error: hotkey '%s' must specify both a 'key' and a 'modifier'",
                            hotKey->GetName().c_str());
}

void ZepAddTimer(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    JSContext* cx = ScriptContextOf(loader);
    ZRK::SmartPtr<ZepJSTimer> timer = cx ? ZepJSTimer::Make(cx) : nullptr;
    if (!timer)
        return;
    ZepBuildObject(loader, timer.get(), element, nullptr);
    // A handler given as an attribute or child element has already been added by the build and
    // wins; the element's text is then not looked at.
    if (!timer->HasHandler("onTimerFired")) {
        // The element's own text is the handler; before 4.0 a comment may
        // hold it as well.
        ZRK::SmartPtr<ZFXMLNode> text =
            ZepFindTextChild(element, !loader.context->HasCompatibility(kZepCompat40));
        if (text && !text->GetValue().empty())
            timer->AddHandler(ZFString("onTimerFired"), text->GetValue(), loader.path,
                              static_cast<int>(text->GetLineNumber()));
    }
    // Made after the build, whose end lets go of the object's root.
    loader.context->AddTimer(ZepMakeProgramTimer(timer));
}

// Labels and values arrive one node at a time, so they are gathered in the loader until
// ZepAddPreference has seen the whole element; three "option" elements leave three labels. Tick
// labels have no partner to wait for and go straight to the field.
void ZepAddPreferenceOptions(ZepDescriptionLoader& loader, ZepJSObject* object,
                             const ZRK::SmartPtr<ZFXMLNode>& node) {
    auto* preference = dynamic_cast<ZepJSFormField*>(object);
    if (!preference)
        return;
    const ZFString name = node->GetName();
    if (strcasecmp(name.c_str(), "option") == 0)
        loader.optionLabels.push_back(ZepReadNodeValue(loader, node));
    else if (strcasecmp(name.c_str(), "optionValue") == 0)
        loader.optionValues.push_back(ZepReadNodeValue(loader, node));
    else if (strcasecmp(name.c_str(), "tickLabel") == 0)
        preference->GetField()->AddTickLabel(ZepReadNodeValue(loader, node));
}

void ZepAddPreference(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    JSContext* cx = ScriptContextOf(loader);
    ZRK::SmartPtr<ZepJSFormField> preference = cx ? ZepJSFormField::Make(cx) : nullptr;
    if (!preference)
        return;
    // The lists belong to the loader and outlive a single preference. Without clearing, the
    // options of the preference before would show up in this one.
    loader.optionLabels.clear();
    loader.optionValues.clear();
    ZepBuildObject(loader, preference.get(), element, &ZepAddPreferenceOptions);
    const ZFString name = preference->GetName();
    // Each name clears one bit that ZepAddSystemPrefGroup tests later. From a mask of 0x17,
    // "windowLevel" leaves 0x16 and "windowOpacity" leaves 0x13. No name clears 0x10 here.
    if (name == "windowLevel")
        loader.systemWindowPrefMask &= ~0x1;
    else if (name == "lockWindowPosition")
        loader.systemWindowPrefMask &= ~0x2;
    else if (name == "windowOpacity")
        loader.systemWindowPrefMask &= ~0x4;
    // Having no values at all is allowed and gives no warning. Three labels with two values are
    // reported, yet both lists are still passed on as they stand.
    if (!loader.optionValues.empty() && loader.optionValues.size() != loader.optionLabels.size())
        loader.context->Log(ZFWidgetContext::LogKind::kError,
                            "Warning: preference %s has a different number of values than "
                            "options!",
                            name.c_str());
    preference->GetField()->SetOptions(loader.optionLabels, loader.optionValues);
    loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding preference: %s\n", name.c_str());
}

// Unlike hot keys and timers, the group is not handed to the context here; ZepBuildObject has
// already published it.
void ZepAddPrefGroup(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    JSContext* cx = ScriptContextOf(loader);
    ZRK::SmartPtr<ZepJSFormGroup> group = cx ? ZepJSFormGroup::Make(cx) : nullptr;
    if (!group)
        return;
    ZepBuildObject(loader, group.get(), element, nullptr);
    loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding preference group: %s\n",
                        group->GetName().c_str());
}

// There is no element to read, so the group and its fields are filled by hand and ZepBuildObject
// is not used. That is why the name is set and PublishName called here for each object, in that
// order and after the other settings.
void ZepAddSystemPrefGroup(ZepDescriptionLoader& loader) {
    static const char* const kGroupName = "_systemPrefGroup";
    JSContext* cx = ScriptContextOf(loader);
    // Leaves before the group is made, so a widget that replaced all window preferences does not
    // get an empty group.
    if (loader.systemWindowPrefMask == 0 || !cx)
        return;
    ZRK::SmartPtr<ZepJSFormGroup> group = ZepJSFormGroup::Make(cx);
    if (!group)
        return;
    group->SetName(ZFString(kGroupName));
    // The fields below join the group through this ID, not through the script name, so both get
    // the same string.
    group->GetGroup()->SetID(ZFString(kGroupName));
    group->GetGroup()->SetTitle(Localized("Window"));
    group->GetGroup()->SetIcon(ZFString("WindowPrefGroupIcon.png"));
    group->GetGroup()->SetOrder(999999999);
    group->PublishName();
    loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding preference group: %s\n",
                        kGroupName);

    struct SystemPref {
        int bit;
        const char* key;
        const char* title;
        int32_t type;
        const char* defaultValue;
    };
    // The fields are created in table order, which is not bit order: 0x10 comes second.
    static const SystemPref kPrefs[] = {
        {0x1, "zephyrantineWindowLevel", "Level of Window:", ZFFormField::kPopup, "normal"},
        {0x10, "zephyrantineIgnoreMouse", "Ignore Mouse", ZFFormField::kCheckbox, "0"},
        {0x2, "zephyrantineLockWindowPosition", "Lock Window Positions", ZFFormField::kCheckbox,
         "0"},
        {0x4, "zephyrantineWindowOpacity", "Opacity:", ZFFormField::kSlider, "255"},
    };
    for (const SystemPref& pref : kPrefs) {
        // A mask of 0x6, for example, yields only the lock and opacity preferences.
        if (!(loader.systemWindowPrefMask & pref.bit))
            continue;
        ZRK::SmartPtr<ZepJSFormField> preference = ZepJSFormField::Make(cx);
        if (!preference)
            continue;
        const ZRK::SmartPtr<ZFFormField>& field = preference->GetField();
        // The script object and its form field each hold a name of their own, so the key is set on
        // both.
        preference->SetName(ZFString(pref.key));
        field->SetName(ZFString(pref.key));
        field->SetGroup(ZFString(kGroupName));
        field->SetTitle(Localized(pref.title));
        field->SetType(pref.type);
        field->SetDefaultValue(ZFString(pref.defaultValue));
        switch (pref.bit) {
        case 0x1:
            field->SetDescription(
                Localized("Choose the window level at which you want the Widget to appear."));
            // Labels and values pair by position, so both lists need five entries and "(-" has its
            // "-". Only labels are translated; the default "normal" is one of the values and so
            // fits in every language.
            field->SetOptions({Localized("Topmost"), Localized("Normal"), Localized("Below"),
                               ZFString("(-"), Localized("Desktop")},
                              {ZFString("topmost"), ZFString("normal"), ZFString("below"),
                               ZFString("-"), ZFString("desktop")});
            break;
        case 0x10:
            field->SetDescription(Localized("ignore_mouse_desc"));
            break;
        case 0x2: {
            // This platform's own wording, when the strings have one.
            ZFString description = Localized("lock_positions_desc");
            field->SetDescription(description);
            break;
        }
        case 0x4:
            field->SetDescription(Localized("Set the transparency of the Widget."));
            // The range runs from 20% to 100% of 255: 0.2 * 255 = 51, matching the outer tick
            // labels. Counted with both ends, 13 ticks divide the 204 between into 12 steps of 17.
            // Changing a limit means changing its label too.
            field->SetMinLength(51);
            field->SetMaxLength(255);
            field->SetTicks(13);
            field->AddTickLabel(ZFString("20%"));
            field->AddTickLabel(Localized("Opacity"));
            field->AddTickLabel(ZFString("100%"));
            break;
        }
        preference->PublishName();
        loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding preference: %s\n", pref.key);
    }
}

namespace {

// Holds no state and passes nearly every request to the free functions, with the loader carrying
// what must last between calls. One instance can therefore serve every description.
class ObjectBuilders : public ZepDescriptionBuilders {
public:
    void AddWindow(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZepAddWindow(loader, node);
    }
    void AddHotKey(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZepAddHotKey(loader, node);
    }
    void AddPreference(ZepDescriptionLoader& loader,
                       const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZepAddPreference(loader, node);
    }
    void AddAboutBox(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZepAddAboutBox(loader, node);
    }
    void AddPrefGroup(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZepAddPrefGroup(loader, node);
    }
    void AddTimer(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZepAddTimer(loader, node);
    }
    // The loader's interface deals in program views, so the new object is wrapped here;
    // ZepApplyProperty takes the script object out again when it adds a child.
    ZRK::SmartPtr<ZepProgramView> AddWindowContent(ZepDescriptionLoader& loader,
                                                   const ZRK::SmartPtr<ZFXMLNode>& node) override {
        return ZepMakeProgramView(ZepAddWindowContent(loader, node));
    }
    void AddSystemPrefGroup(ZepDescriptionLoader& loader) override {
        ZepAddSystemPrefGroup(loader);
    }
    // A widget without groups never needs the general one. Otherwise a single visible field filed
    // under "_generalPrefGroup" is enough; if only hidden fields are in it, the answer is false
    // and no empty group appears.
    bool NeedsGeneralPrefGroup(ZepDescriptionLoader& loader) override {
        if (loader.context->GetFormGroups().empty())
            return false;
        for (const auto& field : loader.context->GetFormFields())
            if (!field->IsHidden() && field->GetGroup() == "_generalPrefGroup")
                return true;
        return false;
    }
    // Filled by hand like the system group, but with the caller's title and order. The ID must
    // stay the string that NeedsGeneralPrefGroup compares with, or the fields would not find their
    // group.
    void AddGeneralPrefGroup(ZepDescriptionLoader& loader, const ZFString& title,
                             int order) override {
        JSContext* cx = ScriptContextOf(loader);
        ZRK::SmartPtr<ZepJSFormGroup> group = cx ? ZepJSFormGroup::Make(cx) : nullptr;
        if (!group)
            return;
        group->SetName(ZFString("_generalPrefGroup"));
        group->GetGroup()->SetID(ZFString("_generalPrefGroup"));
        group->GetGroup()->SetTitle(title);
        group->GetGroup()->SetOrder(order);
        group->PublishName();
        loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding preference group: %s\n",
                            "_generalPrefGroup");
    }
    void SetScrollBar(const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                      const ZRK::SmartPtr<ZepProgramObject>& scrollBar) override {
        ZepAttachScrollBar(frame, vertical, scrollBar);
    }
};

} // namespace

// Made at the first call and kept until the process ends; callers get a plain pointer and must not
// delete it.
ZepDescriptionBuilders* ZepGetObjectBuilders() {
    static ObjectBuilders builders;
    return &builders;
}
