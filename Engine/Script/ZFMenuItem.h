// The menu model: a "menuItem" element whose child elements are its submenu.
// Script items (MenuItem objects), context menus and the engine's own menus
// are built from it; the platform layer turns items into native menu items.
#pragma once

#include <vector>

#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"

class ZepJSMenuItem;

class ZFMenuItem : public ZFXMLElementNode {
public:
    using Handler = void (*)(const ZRK::SmartPtr<ZFMenuItem>& item, void* context);

    ZFMenuItem();
    ~ZFMenuItem() override;

    static ZRK::SmartPtr<ZFMenuItem> Make();
    static ZRK::SmartPtr<ZFMenuItem> MakeSeparator();

    ZFString GetValue() const override { return fValue; }
    // Two items without a document count as the same document.
    bool IsDocumentCorrect(ZRK::SmartPtr<ZFXMLNode> child) override;
    // Only menu items and comments.
    bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child) override;
    // "title" (any case), "checked" and "enabled" set the item's fields.
    void AttributeChanged(const ZFString& name, const ZFString& value) override;
    void AttributeRemoved(const ZFString&) override {}
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;

    // Runs the update handler (before a native menu reads the item).
    virtual void Update();
    // Runs the select handler (the user chose the item).
    virtual void Selected();

    void SetHandler(Handler handler, void* context) {
        fSelectHandler = handler;
        fSelectContext = context;
    }
    void SetUpdateHandler(Handler handler, void* context) {
        fUpdateHandler = handler;
        fUpdateContext = context;
    }

    bool IsSeparator() const;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> GetChildItems() const;
    static ZFMenuItem* FromNode(ZFXMLNode* node);

    const ZFString& GetTitle() const { return fTitle; }
    void SetTitle(const ZFString& title) { fTitle = title; }
    bool IsEnabled() const { return fEnabled; }
    void SetEnabled(bool on) { fEnabled = on; }
    bool IsChecked() const { return fChecked; }
    void SetChecked(bool on) { fChecked = on; }
    int GetCommandTag() const { return fCommandTag; }
    void SetCommandTag(int tag) { fCommandTag = tag; }
    const ZRK::SmartPtr<ZRK::Retainable>& GetExtraObject() const { return fExtra; }
    void SetExtraObject(const ZRK::SmartPtr<ZRK::Retainable>& extra) { fExtra = extra; }
    ZepJSMenuItem* GetScriptWrapper() const { return fWrapper; }
    void SetScriptWrapper(ZepJSMenuItem* wrapper) { fWrapper = wrapper; }

private:
    ZFString fTitle;
    bool fEnabled = true;
    bool fChecked = false;
    int fCommandTag = 0;
    Handler fSelectHandler = nullptr;
    void* fSelectContext = nullptr;
    Handler fUpdateHandler = nullptr;
    void* fUpdateContext = nullptr;
    ZRK::SmartPtr<ZRK::Retainable> fExtra;
    ZepJSMenuItem* fWrapper = nullptr;
};
