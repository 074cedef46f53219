// ZFMenuItem: the one menu model. An XML element "menuItem" with a title,
// enabled and checked states, a command tag and two handlers; its child
// "menuItem" elements are its submenu. Native menus are built from these
// trees, and picking a native entry runs the item's select handler.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"

class ZFMenuItem : public ZFXMLElementNode {
public:
    using Handler = void (*)(ZFMenuItem* item, void* context);

    ZFMenuItem();
    static ZRK::SmartPtr<ZFMenuItem> Make();
    static ZRK::SmartPtr<ZFMenuItem> MakeSeparator();

    bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child) override;
    void AttributeChanged(const ZFString& name, const ZFString& value) override;
    void AttributeRemoved(const ZFString& name) override { (void)name; }

    // Runs the update handler (before a native menu reads the item).
    virtual void Update();
    // Runs the select handler.
    virtual void Selected();

    const ZFString& GetTitle() const { return fTitle; }
    void SetTitle(const ZFString& title) { fTitle = title; }
    bool IsEnabled() const { return fEnabled; }
    void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsChecked() const { return fChecked; }
    void SetChecked(bool checked) { fChecked = checked; }
    int32_t GetCommandTag() const { return fCommandTag; }
    void SetCommandTag(int32_t tag) { fCommandTag = tag; }
    void SetHandler(Handler handler, void* context) {
        fSelectHandler = handler;
        fSelectContext = context;
    }
    void SetUpdateHandler(Handler handler, void* context) {
        fUpdateHandler = handler;
        fUpdateContext = context;
    }
    // The package path of the widget whose icon the native entry shows (empty
    // for none).
    const ZFString& GetWidgetIconPath() const { return fWidgetIconPath; }
    void SetWidgetIconPath(const ZFString& path) { fWidgetIconPath = path; }

    bool IsSeparator() const;
    bool HasChildItems() const { return GetFirstChild().get() != nullptr; }
    std::vector<ZRK::SmartPtr<ZFMenuItem>> GetChildItems() const;

private:
    ZFString fTitle;
    bool fEnabled = true;
    bool fChecked = false;
    int32_t fCommandTag = 0;
    Handler fSelectHandler = nullptr;
    void* fSelectContext = nullptr;
    Handler fUpdateHandler = nullptr;
    void* fUpdateContext = nullptr;
    ZFString fWidgetIconPath;
};
