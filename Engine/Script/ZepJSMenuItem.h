// The script class "MenuItem": a script object over one ZFMenuItem, made from
// the description's menuItem elements or with `new MenuItem()`, handed to
// views, windows and popupMenu as menu lists.
#pragma once

#include <vector>

#include "ZFMenuItem.h"
#include "ZepJSClass.h"

class ZepJSMenuItem final : public ZepJSClass<ZepJSMenuItem> {
public:
    enum MenuItemId : int8_t {
        kMenuItemIdTitle = 2,
        kMenuItemIdOnSelect = 3,
        kMenuItemIdEnabled = 4,
        kMenuItemIdChecked = 5,
        kMenuItemIdFirstChild = 6,
        kMenuItemIdLastChild = 7,
        kMenuItemIdNextSibling = 8,
        kMenuItemIdPrevSibling = 9,
        kMenuItemIdParentNode = 10,
    };
    static constexpr int kMaxRowId = kMenuItemIdParentNode;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSMenuItem(JSContext* cx, JS::HandleObject obj);
    ~ZepJSMenuItem() override;
    // `new MenuItem()`: a generated name; held by its script object only.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    // The item's wrapper, or a new script object and wrapper over it.
    [[nodiscard]] static ZRK::SmartPtr<ZepJSMenuItem>
    FromItem(JSContext* cx, const ZRK::SmartPtr<ZFMenuItem>& item);

    ZFString GetClassName() override { return ZFString("MenuItem"); }
    bool AcceptsChildren() override { return true; }
    void AddChild(ZepJSObject* child) override;
    ZFString MakeDefaultName() override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    const ZRK::SmartPtr<ZFMenuItem>& GetItem() const { return fItem; }

private:
    void SetItem(const ZRK::SmartPtr<ZFMenuItem>& item);
    static void Select(ZFMenuItem* item, void* context);
    // The script object of a node of the item tree, or null.
    [[nodiscard]] static bool NodeValue(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& node,
                                        JS::MutableHandleValue vp);
    // Stores the link rows of obj's item tree that scripts read.
    static void StoreLink(JSObject* obj, int id, const JS::Value& v);
    static bool AppendChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp);

    ZRK::SmartPtr<ZFMenuItem> fItem;
};

// The items of a menu list value: an array's MenuItem elements in order (other
// elements skipped), a single MenuItem's item; nothing for any other value.
std::vector<ZRK::SmartPtr<ZFMenuItem>> ZepJSReadMenuItems(JSContext* cx, JS::HandleValue value);

// The items an object's "contextMenuItems" holds now, read as a script would
// read them; nothing when the object has no script side.
std::vector<ZRK::SmartPtr<ZFMenuItem>> ZepJSGetContextMenuItems(ZepJSObject* object);
