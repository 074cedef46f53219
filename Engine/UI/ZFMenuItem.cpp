/*
 * Keeps a menu item's title and flags in step with its XML attributes, restricts what may be
 * nested under it, and runs its handlers. Attribute changes write the same fields as the setters,
 * so the latest write wins. Submenus are read from the child nodes on each request, with no
 * separate list to keep current.
 */
#include "ZFMenuItem.h"

#include <cstring>
#include <strings.h>

namespace {

// Unrecognised text, including an empty value or "0", gives false, so enabled="2" disables the
// item.
bool ParseBoolWord(const ZFString& value) {
    const char* text = value.c_str();
    return strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0 ||
           strcasecmp(text, "on") == 0 || strcmp(text, "1") == 0;
}

} // namespace

ZFMenuItem::ZFMenuItem() : ZFXMLElementNode("menuItem") {}

ZRK::SmartPtr<ZFMenuItem> ZFMenuItem::Make() {
    return ZRK::SmartPtr<ZFMenuItem>(new ZFMenuItem);
}

ZRK::SmartPtr<ZFMenuItem> ZFMenuItem::MakeSeparator() {
    ZRK::SmartPtr<ZFMenuItem> item = Make();
    // This title is what marks a separator: IsSeparator looks at nothing else.
    item->SetTitle("-");
    return item;
}

bool ZFMenuItem::AllowChild(ZRK::SmartPtr<ZFXMLNode> child) {
    if (!ZFXMLElementNode::AllowChild(child))
        return false;
    // Comments may sit between items; GetChildItems leaves them out of its result.
    if (child->GetNodeType() == kCommentNode)
        return true;
    return child->GetNodeType() == kElementNode && dynamic_cast<ZFMenuItem*>(child.get());
}

void ZFMenuItem::AttributeChanged(const ZFString& name, const ZFString& value) {
    const char* key = name.c_str();
    if (strcasecmp(key, "title") == 0)
        fTitle = value;
    else if (strcasecmp(key, "checked") == 0)
        fChecked = ParseBoolWord(value);
    else if (strcasecmp(key, "enabled") == 0)
        fEnabled = ParseBoolWord(value);
}

void ZFMenuItem::Update() {
    if (!fUpdateHandler)
        return;
    // The handler may drop the last outside reference to the item.
    ZRK::SmartPtr<ZFMenuItem> hold = ZRK::SmartPtr<ZFMenuItem>::make_ref(this);
    fUpdateHandler(this, fUpdateContext);
}

void ZFMenuItem::Selected() {
    if (!fSelectHandler)
        return;
    // Held for the same reason as in Update: the context and item must outlast the call.
    ZRK::SmartPtr<ZFMenuItem> hold = ZRK::SmartPtr<ZFMenuItem>::make_ref(this);
    fSelectHandler(this, fSelectContext);
}

bool ZFMenuItem::IsSeparator() const {
    return fTitle == "-" || fTitle == "(-";
}

std::vector<ZRK::SmartPtr<ZFMenuItem>> ZFMenuItem::GetChildItems() const {
    std::vector<ZRK::SmartPtr<ZFMenuItem>> items;
    for (ZRK::SmartPtr<ZFXMLNode> node = GetFirstChild(); node; node = node->GetNextSibling()) {
        // The pointer is null for a node that is not a menu item, and the test below skips it.
        // Document order is kept.
        ZRK::SmartPtr<ZFMenuItem> item = node;
        if (item)
            items.push_back(item);
    }
    return items;
}
