/*
 * Answers a native window's questions about its widget by going from the window to its script
 * window and on to this process's widget context. Nothing found on the way is stored, so a call
 * made when the context is missing gets false, zero or an empty text, or does nothing. The factory
 * refuses a window without a script window, and the install function hands that factory to
 * ZepGtkWindow as its provider.
 */
#include "ZepWidgetWindowServices.h"

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetWindow.h"
#include "ZepAppController.h"
#include "ZepGtkWindow.h"
#include "ZepJSMenuItem.h"
#include "ZepJSWindow.h"
#include "ZepLocalizedStrings.h"
#include "ZepObjAboutBox.h"

#include <algorithm>

namespace {

// The application's name as its bundle would give it; the hidden snapshot
// default is formed from it.
const char kBundleName[] = "Tessellar";

// Holds the native window as a plain pointer without owning it, so the window must outlive this
// object.
class WidgetWindowServices final : public ZepWidgetServices {
public:
    explicit WidgetWindowServices(ZepGtkWindow* window) : fWindow(window) {}

    bool HasWidgetContext() override { return Context() != nullptr; }
    bool IsController() override { return ZepAppControllerIsController(); }
    bool IsInHeadsUpMode() override { return ZepAppControllerIsInHeadsUpMode(); }
    ZFString GetLocalizedString(const ZFString& key) override { return ZepGetLocalizedString(key); }
    bool HasAboutBox() override {
        ZFWidgetContext* context = Context();
        return context && context->GetAboutBoxRecord();
    }
    ZFString GetMainWindowTitle() override {
        ZFWidgetContext* context = Context();
        return context ? context->GetMainWindowTitle() : ZFString();
    }
    int32_t CountVisiblePreferenceFields() override {
        ZFWidgetContext* context = Context();
        if (!context)
            return 0;
        const auto& fields = context->GetFormFields();
        // Empty entries and hidden fields are left out: a list of one null, one hidden and one
        // shown field counts as 1.
        return int32_t(std::count_if(fields.begin(), fields.end(), [](const auto& field) {
            return field && !field->IsHidden();
        }));
    }
    ZFString GetBundleName() override { return ZFString(kBundleName); }
    bool GetBoolDefault(const ZFString& key) override {
        // Stays false when the engine has no preferences object.
        bool value = false;
        if (ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs())
            prefs->GetBool(key, value, false);
        return value;
    }

    bool RunWindowHandler(const char* name) override {
        ZepJSWindow* script = ScriptWindow();
        if (!script)
            return false;
        // The handler's own result is dropped: true tells the caller that a script window was
        // there to ask, unlike RunKeyHandler, which passes the script's answer on.
        script->RunWindowHandler(name, nullptr, false);
        return true;
    }
    bool RunKeyHandler(const char* name, const ZFEvent& event) override {
        ZepJSWindow* script = ScriptWindow();
        if (!script)
            return false;
        // The handler takes a pointer to an event it may change, while the caller's event is
        // const, so it works on a copy.
        ZFEvent copy(event);
        return script->RunWindowHandler(name, &copy, false);
    }
    std::vector<ZRK::SmartPtr<ZFMenuItem>> GetWindowContextMenuItems() override {
        return ZepJSGetContextMenuItems(ScriptWindow());
    }

    void ShowAboutBox() override {
        if (ZFWidgetContext* context = Context())
            context->ShowAboutBox();
    }
    void CloseAboutBox() override {
        if (ZFWidgetContext* context = Context(); context && context->IsAboutBoxOpen())
            context->CloseAboutBox();
    }
    // This process's widget: the dialog runs here, as the engine would ask.
    void ShowWidgetPreferences() override {
        if (ZFWidgetContext* context = Context())
            context->ShowPreferences();
    }
    void HideWidget() override {
        if (ZFWidgetContext* context = Context())
            context->SetVisible(false);
    }
    void Terminate() override { ZepAppControllerTerminate(); }

private:
    ZepJSWindow* ScriptWindow() const {
        // A dynamic_cast of null gives null, so a missing engine window and one of another kind
        // both end as no script window.
        auto* window = dynamic_cast<ZFWidgetWindow*>(fWindow->getZFWindow());
        return window ? dynamic_cast<ZepJSWindow*>(window->GetScriptWindow()) : nullptr;
    }
    // The widget of this process, when the window is one of its windows.
    ZFWidgetContext* Context() const {
        ZepJSWindow* script = ScriptWindow();
        ZFWidgetContext* context = ZepGetCurrentWidgetContext();
        // The script window's owner must lead back to this process's context; a window of another
        // owner gets no context, so its calls don't act on the wrong widget.
        if (!script || !context || ZFWidgetContext::FromScriptHost(script->GetOwner()) != context)
            return nullptr;
        return context;
    }

    ZepGtkWindow* fWindow;
};

} // namespace

std::unique_ptr<ZepWidgetServices> ZepMakeWidgetWindowServices(ZepGtkWindow* window) {
    // The same path as ScriptWindow, walked once before an object is made; a null window is
    // accepted and gives null.
    auto* engineWindow = window ? dynamic_cast<ZFWidgetWindow*>(window->getZFWindow()) : nullptr;
    if (!engineWindow || !dynamic_cast<ZepJSWindow*>(engineWindow->GetScriptWindow()))
        return nullptr;
    return std::make_unique<WidgetWindowServices>(window);
}

void ZepInstallWidgetWindowServices() {
    ZepGtkWindow::SetServicesProvider(&ZepMakeWidgetWindowServices);
}
