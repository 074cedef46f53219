/*
 * Pairs each script MenuItem with one native ZFMenuItem, which points back to its wrapper and
 * calls it when the item is selected. The native tree decides the structure. appendChild and
 * removeChild change that tree first, then store the resulting neighbours in the script objects'
 * reserved slots, and the link properties read a slot before they ask the tree. Wrappers for items
 * that have none are made when a link is first needed. The two free functions at the end turn
 * script values into lists of native items for menus.
 */
#include "ZepJSMenuItem.h"

#include <js/Array.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <jsapi.h>

#include "ZepJSArgs.h"
#include "ZepJSXMLNode.h"

const JSClass ZepJSMenuItem::kClass = ZepJSClass<ZepJSMenuItem>::ClassRecord("MenuItem");

namespace {
constexpr int32_t kRW = kZepJSEnumerate | kZepJSPermanent;
constexpr int32_t kLink = kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent;
} // namespace

// title, enabled and checked report the item, which the engine's menus also
// change; the links read what appendChild and removeChild stored, or the tree.
const ZepJSPropDef ZepJSMenuItem::kTable[] = {
    {"title", kZepJSLocalizedString, ZepJSPropCode(kZepJSComputedFlag, kRW, kMenuItemIdTitle)},
    {"onSelect", kZepJSHandler, ZepJSPropCode(0, kRW, kMenuItemIdOnSelect)},
    {"enabled", kZepJSBoolean, ZepJSPropCode(kZepJSComputedFlag, kRW, kMenuItemIdEnabled)},
    {"checked", kZepJSBoolean, ZepJSPropCode(kZepJSComputedFlag, kRW, kMenuItemIdChecked)},
    {"firstChild", kZepJSScriptOnly, ZepJSPropCode(0, kLink, kMenuItemIdFirstChild)},
    {"lastChild", kZepJSScriptOnly, ZepJSPropCode(0, kLink, kMenuItemIdLastChild)},
    {"nextSibling", kZepJSScriptOnly, ZepJSPropCode(0, kLink, kMenuItemIdNextSibling)},
    {"prevSibling", kZepJSScriptOnly, ZepJSPropCode(0, kLink, kMenuItemIdPrevSibling)},
    {"parentNode", kZepJSScriptOnly, ZepJSPropCode(0, kLink, kMenuItemIdParentNode)},
    {"menuItem", kZepJSChildElement, 0},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSMenuItem::kMethods[] = {
    JS_FN("appendChild", AppendChild, 1, 0),
    JS_FN("removeChild", RemoveChild, 1, 0),
    JS_FS_END,
};

// Starts with an item of its own, so fItem is set from the beginning. FromItem later replaces that
// item when the wrapper is made for an existing one.
ZepJSMenuItem::ZepJSMenuItem(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    SetItem(ZFMenuItem::Make());
}

ZepJSMenuItem::~ZepJSMenuItem() {
    Detach();
}

// The item must not be null. Detaching first makes the former item forget this wrapper; in the
// constructor there is no former item and that step does nothing.
void ZepJSMenuItem::SetItem(const ZRK::SmartPtr<ZFMenuItem>& item) {
    Detach();
    fItem = item;
    fItem->SetScriptWrapper(this);
    fItem->SetHandler(Select, this);
}

bool ZepJSMenuItem::Constructed(const JS::CallArgs&) {
    SetDefaultName();
    return true;
}

ZFString ZepJSMenuItem::MakeDefaultName() {
    static int counter = 0;
    ZFString name;
    // Counts up before formatting, so the first name is contextMenuItem001. The counter is shared
    // by all items in the process.
    name.format("contextMenuItem%03d", ++counter);
    return name;
}

void ZepJSMenuItem::Detach() {
    // The item holds a plain pointer to this wrapper as its handler context, so both must be
    // cleared before the wrapper goes. The test leaves the item alone when another wrapper has
    // since taken it over, and makes a second call harmless.
    if (fItem && fItem->GetScriptWrapper() == this) {
        fItem->SetScriptWrapper(nullptr);
        fItem->SetHandler(nullptr, nullptr);
    }
}

// Changes only the native tree and stores no link slots, so links not yet stored are later read
// from the tree. Children that are not MenuItem objects are ignored.
void ZepJSMenuItem::AddChild(ZepJSObject* child) {
    if (JSObject* obj = child ? child->GetScriptObject() : nullptr)
        if (ZepJSMenuItem* item = FromObject(obj))
            fItem->AppendChild(item->fItem);
}

ZRK::SmartPtr<ZepJSMenuItem> ZepJSMenuItem::FromItem(JSContext* cx,
                                                     const ZRK::SmartPtr<ZFMenuItem>& item) {
    if (!item)
        return nullptr;
    // Reusing the wrapper gives a script the same object each time it reaches the same item, so
    // comparisons and properties set on it hold while the wrapper lives.
    if (ZepJSMenuItem* wrapper = item->GetScriptWrapper())
        return ZRK::SmartPtr<ZepJSMenuItem>::make_ref(wrapper);
    // Make leaves the new wrapper with a fresh item of its own, which SetItem then swaps for the
    // requested one. A failed Make is returned as null.
    ZRK::SmartPtr<ZepJSMenuItem> wrapper = Make(cx);
    if (wrapper)
        wrapper->SetItem(item);
    return wrapper;
}

// The context is the wrapper that SetItem registered; Detach withdraws it before the wrapper is
// destroyed.
void ZepJSMenuItem::Select(ZFMenuItem*, void* context) {
    RunHandler(static_cast<ZepJSMenuItem*>(context), ZFString("onSelect"), false);
}

bool ZepJSMenuItem::NodeValue(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& node,
                              JS::MutableHandleValue vp) {
    // A node that is no menu item, such as a parent of another kind, reads as null and counts as
    // success. False is returned only when a wrapper could not be made.
    ZFMenuItem* item = ZFMenuItem::FromNode(node.get());
    if (!item) {
        vp.setNull();
        return true;
    }
    ZRK::SmartPtr<ZepJSMenuItem> wrapper = FromItem(cx, ZRK::SmartPtr<ZFMenuItem>::make_ref(item));
    if (!wrapper)
        return false;
    vp.setObject(*wrapper->GetScriptObject());
    return true;
}

void ZepJSMenuItem::StoreLink(JSObject* obj, int id, const JS::Value& v) {
    // Row ids double as reserved slot numbers, so renumbering the enum moves the stored links.
    // Writing the slot directly also gets past the read-only attribute that scripts see on these
    // rows.
    JS::SetReservedSlot(obj, uint32_t(id), v);
}

bool ZepJSMenuItem::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        JSContext* cx = GetContext();
        switch (id.toInt()) {
        case kMenuItemIdTitle:
            return ZepJSSetStringResult(cx, fItem->GetTitle(), vp);
        case kMenuItemIdEnabled:
            // Scripts get the number 1 or 0 here, not a boolean.
            vp.setInt32(fItem->IsEnabled() ? 1 : 0);
            return true;
        case kMenuItemIdChecked:
            vp.setInt32(fItem->IsChecked() ? 1 : 0);
            return true;
        // Links read what the methods stored; before that, the tree (made on
        // first read when the neighbour has no script object yet).
        case kMenuItemIdFirstChild:
            // Undefined means that no link was stored yet, and only then is the tree asked. A
            // stored null is a real answer, meaning no such neighbour, and is returned as it is.
            return !vp.isUndefined() || NodeValue(cx, fItem->GetFirstChild(), vp);
        case kMenuItemIdLastChild:
            return !vp.isUndefined() || NodeValue(cx, fItem->GetLastChild(), vp);
        case kMenuItemIdNextSibling:
            return !vp.isUndefined() || NodeValue(cx, fItem->GetNextSibling(), vp);
        case kMenuItemIdPrevSibling:
            return !vp.isUndefined() || NodeValue(cx, fItem->GetPreviousSibling(), vp);
        case kMenuItemIdParentNode:
            return !vp.isUndefined() || NodeValue(cx, fItem->GetParent(), vp);
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSMenuItem::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        // Indexed by row id: 2 is title, 4 is enabled and 5 is checked. The null entries belong to
        // ids that the test below keeps out, so a new attribute row needs a change in both places.
        static const char* const kAttributes[] = {nullptr, nullptr,   "title",
                                                  nullptr, "enabled", "checked"};
        int row = id.toInt();
        if (row == kMenuItemIdTitle || row == kMenuItemIdEnabled || row == kMenuItemIdChecked) {
            fItem->SetAttribute(ZFString(kAttributes[row]), ZepJSValueToString(GetContext(), vp));
            return true;
        }
    }
    return ZepJSObject::SetProperty(id, vp);
}

bool ZepJSMenuItem::AppendChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSMenuItem* self = FromThis(cx, args);
    if (!self || !ZepJSCheckArgCount(cx, argc, 1, "appendChild"))
        return false;
    ZepJSMenuItem* child = args[0].isObject() ? FromObject(&args[0].toObject()) : nullptr;
    // Code 3 is the DOM's hierarchy request error, used here for an argument that is not a
    // MenuItem.
    if (!child)
        return ZepJSThrowDOMException(cx, 3);
    // Making wrappers below can allocate and so collect garbage. This reference keeps the child's
    // wrapper, and the rooted values keep the script objects reachable and their pointers current
    // if they move.
    ZRK::SmartPtr<ZepJSMenuItem> keep = ZRK::SmartPtr<ZepJSMenuItem>::make_ref(child);
    JS::RootedObject childObj(cx, child->GetScriptObject());
    JS::RootedObject selfObj(cx, self->GetScriptObject());
    JS::RootedValue formerLast(cx);
    // Must be read before the append, after which the last child is the new one. It is null for a
    // parent without children.
    if (!NodeValue(cx, self->fItem->GetLastChild(), &formerLast))
        return false;
    // A result other than zero is the DOM error code to throw, and no link slot has been written
    // by then.
    if (int code = self->fItem->AppendChild(child->fItem))
        return ZepJSThrowDOMException(cx, code);
    // Appending B to a parent that holds only A gives B a null next sibling, A as previous sibling
    // and the parent as parentNode; A's next sibling becomes B.
    StoreLink(childObj, kMenuItemIdNextSibling, JS::NullValue());
    StoreLink(childObj, kMenuItemIdPrevSibling, formerLast);
    StoreLink(childObj, kMenuItemIdParentNode, JS::ObjectValue(*selfObj));
    if (formerLast.isObject())
        StoreLink(&formerLast.toObject(), kMenuItemIdNextSibling, JS::ObjectValue(*childObj));
    // Both ends are read back from the tree, so a first child appended to an empty parent becomes
    // firstChild and lastChild alike.
    JS::RootedValue first(cx), last(cx);
    if (!NodeValue(cx, self->fItem->GetFirstChild(), &first) ||
        !NodeValue(cx, self->fItem->GetLastChild(), &last))
        return false;
    StoreLink(selfObj, kMenuItemIdFirstChild, first);
    StoreLink(selfObj, kMenuItemIdLastChild, last);
    args.rval().setObject(*childObj);
    return true;
}

bool ZepJSMenuItem::RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSMenuItem* self = FromThis(cx, args);
    if (!self || !ZepJSCheckArgCount(cx, argc, 1, "removeChild"))
        return false;
    ZepJSMenuItem* child = args[0].isObject() ? FromObject(&args[0].toObject()) : nullptr;
    if (!child)
        return ZepJSThrowDOMException(cx, 3);
    ZRK::SmartPtr<ZepJSMenuItem> keep = ZRK::SmartPtr<ZepJSMenuItem>::make_ref(child);
    JS::RootedObject childObj(cx, child->GetScriptObject());
    JS::RootedObject selfObj(cx, self->GetScriptObject());
    JS::RootedValue prev(cx), next(cx);
    // The neighbours have to be found before the removal, which cuts the child's ties to them. The
    // lookup is made only when the child really belongs to this parent.
    if (child->fItem->GetParent().get() == self->fItem.get() &&
        (!NodeValue(cx, child->fItem->GetPreviousSibling(), &prev) ||
         !NodeValue(cx, child->fItem->GetNextSibling(), &next)))
        return false;
    // Code 8 is the DOM's not found error. It is thrown before any slot is written.
    if (!self->fItem->RemoveChild(child->fItem))
        return ZepJSThrowDOMException(cx, 8);
    StoreLink(childObj, kMenuItemIdPrevSibling, JS::NullValue());
    StoreLink(childObj, kMenuItemIdNextSibling, JS::NullValue());
    StoreLink(childObj, kMenuItemIdParentNode, JS::NullValue());
    // Closes the gap: removing B from A, B, C makes C the next sibling of A, and A the previous
    // sibling of C. If B came first, prev is null and C gets null as its previous sibling.
    if (prev.isObject())
        StoreLink(&prev.toObject(), kMenuItemIdNextSibling, next);
    if (next.isObject())
        StoreLink(&next.toObject(), kMenuItemIdPrevSibling, prev);
    // When the last remaining child has gone, both lookups give null, and that is stored as the
    // parent's answer.
    JS::RootedValue first(cx), last(cx);
    if (!NodeValue(cx, self->fItem->GetFirstChild(), &first) ||
        !NodeValue(cx, self->fItem->GetLastChild(), &last))
        return false;
    StoreLink(selfObj, kMenuItemIdFirstChild, first);
    StoreLink(selfObj, kMenuItemIdLastChild, last);
    args.rval().setObject(*childObj);
    return true;
}

std::vector<ZRK::SmartPtr<ZFMenuItem>> ZepJSReadMenuItems(JSContext* cx, JS::HandleValue value) {
    std::vector<ZRK::SmartPtr<ZFMenuItem>> items;
    if (!value.isObject())
        return items;
    JS::RootedObject obj(cx, &value.toObject());
    if (ZepJSMenuItem* single = ZepJSMenuItem::FromObject(obj)) {
        // The list holds references to the native items, so they outlive the script objects they
        // were read from.
        items.push_back(single->GetItem());
        return items;
    }
    bool isArray = false;
    if (!JS::IsArrayObject(cx, obj, &isArray) || !isArray) {
        // Covers both a failed test, which may leave an exception pending, and a plain object that
        // is no array.
        ZepJSClearException(cx, "a value that is neither an item nor an array gives no items");
        return items;
    }
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, obj, &length)) {
        ZepJSClearException(cx, "an array whose length cannot be read gives no items");
        return items;
    }
    JS::RootedValue element(cx);
    // The length is read once, but reading an element can run script. A hole or an element removed
    // meanwhile reads as undefined and is skipped.
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, obj, i, &element)) {
            // The exception is cleared before the loop goes on, so the next read does not start
            // with one pending and the remaining elements still count.
            ZepJSClearException(cx, "an element that throws is skipped");
            continue;
        }
        if (element.isObject())
            if (ZepJSMenuItem* item = ZepJSMenuItem::FromObject(&element.toObject()))
                items.push_back(item->GetItem());
    }
    return items;
}

std::vector<ZRK::SmartPtr<ZFMenuItem>> ZepJSGetContextMenuItems(ZepJSObject* object) {
    JSContext* cx = object ? object->GetContext() : nullptr;
    JSObject* raw = object ? object->GetScriptObject() : nullptr;
    if (!cx || !raw)
        return {};
    JS::RootedObject obj(cx, raw);
    // Native code may call this outside any script, so the object's realm is entered before the
    // property is read, which can run a getter.
    JSAutoRealm realm(cx, obj);
    JS::RootedValue list(cx);
    if (!JS_GetProperty(cx, obj, "contextMenuItems", &list)) {
        ZepJSClearException(cx, "a throwing contextMenuItems getter gives a menu of no items");
        return {};
    }
    return ZepJSReadMenuItems(cx, list);
}
