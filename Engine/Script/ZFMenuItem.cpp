/*
 * Implements menu entries as XML elements, so that a submenu is simply the element's children.
 * Attribute changes are copied into plain fields, which the getters read. FromNode is the gate for
 * treating a node as a menu item, used both when a child is offered and when the submenu is
 * listed; comments may sit among the children but are left out of that list.
 */
#include "ZFMenuItem.h"

#include <cstring>
#include <strings.h>

#include "ZepTextValues.h"

namespace {
const char kMenuItemTag[] = "menuItem";
}

ZFMenuItem::ZFMenuItem() : ZFXMLElementNode(ZFString(kMenuItemTag)) {}

ZFMenuItem::~ZFMenuItem() = default;

ZRK::SmartPtr<ZFMenuItem> ZFMenuItem::Make() {
    return ZRK::SmartPtr<ZFMenuItem>(new ZFMenuItem);
}

ZRK::SmartPtr<ZFMenuItem> ZFMenuItem::MakeSeparator() {
    ZRK::SmartPtr<ZFMenuItem> item = Make();
    item->fTitle = ZFString("-");
    return item;
}

ZFMenuItem* ZFMenuItem::FromNode(ZFXMLNode* node) {
    if (!node || node->GetNodeType() != kElementNode ||
        strcmp(node->GetName().c_str(), kMenuItemTag) != 0)
        return nullptr;
    // The tag alone does not prove the C++ type: a plain element can also be named "menuItem", and
    // the cast then gives null.
    return dynamic_cast<ZFMenuItem*>(node);
}

bool ZFMenuItem::IsDocumentCorrect(ZRK::SmartPtr<ZFXMLNode> child) {
    return child && SameOwner(this, child.get());
}

bool ZFMenuItem::AllowChild(ZRK::SmartPtr<ZFXMLNode> child) {
    if (!ZFXMLElementNode::AllowChild(child))
        return false;
    return child->GetNodeType() == kCommentNode || FromNode(child.get());
}

void ZFMenuItem::AttributeChanged(const ZFString& name, const ZFString& value) {
    if (strcasecmp(name.c_str(), "title") == 0)
        fTitle = value;
    else if (strcmp(name.c_str(), "checked") == 0)
        fChecked = ZepParseBoolString(value);
    else if (strcmp(name.c_str(), "enabled") == 0)
        fEnabled = ZepParseBoolString(value);
}

// Handlers, their contexts, the extra object and the script wrapper are not copied, so a clone
// does nothing when selected until it gets a handler of its own.
ZRK::SmartPtr<ZFXMLNode> ZFMenuItem::CloneSelf() const {
    ZRK::SmartPtr<ZFMenuItem> copy = Make();
    copy->fTitle = fTitle;
    copy->fEnabled = fEnabled;
    copy->fChecked = fChecked;
    copy->fCommandTag = fCommandTag;
    return copy;
}

void ZFMenuItem::Update() {
    if (fUpdateHandler)
        fUpdateHandler(ZRK::SmartPtr<ZFMenuItem>::make_ref(this), fUpdateContext);
}

void ZFMenuItem::Selected() {
    if (fSelectHandler)
        fSelectHandler(ZRK::SmartPtr<ZFMenuItem>::make_ref(this), fSelectContext);
}

// Both "-" and "(-" count, though MakeSeparator writes only the first.
bool ZFMenuItem::IsSeparator() const {
    return strcmp(fTitle.c_str(), "-") == 0 || strcmp(fTitle.c_str(), "(-") == 0;
}

std::vector<ZRK::SmartPtr<ZFMenuItem>> ZFMenuItem::GetChildItems() const {
    std::vector<ZRK::SmartPtr<ZFMenuItem>> items;
    for (ZRK::SmartPtr<ZFXMLNode> n = GetFirstChild(); n; n = n->GetNextSibling())
        if (ZFMenuItem* item = FromNode(n.get()))
            items.push_back(ZRK::SmartPtr<ZFMenuItem>::make_ref(item));
    return items;
}
