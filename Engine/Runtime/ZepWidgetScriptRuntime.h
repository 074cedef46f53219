// The script runtime of a widget context: one script context whose host is the
// widget context, the "widget" object over the context's state, and the
// evaluation of the description's scripts. The widget context owns it
// (ZFWidgetContext::MakeScriptRuntime) and deletes it in Unload, or before
// itself. Main thread only.
#pragma once

#include <memory>

#include "ZFEngine.h"
#include "ZFWidgetContext.h"
#include "ZepJSContext.h"
#include "ZepJSWidget.h"

class ZepWidgetScriptRuntime : public ZepWidgetScripting, private ZepJSWidgetServices {
public:
    // Throws ZepJSContext::CantCreateContext when the script engine fails.
    explicit ZepWidgetScriptRuntime(ZFWidgetContext* context);
    ~ZepWidgetScriptRuntime() override;

    ZepJSContext* GetScriptContext() const { return fScript.get(); }

    // ZepWidgetScripting.
    void EvaluateScript(const ZFString& text, const ZFString& fileName, int line) override;
    ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() override;
    JSContext* GetJSContext() override { return fScript ? fScript->GetContext() : nullptr; }

private:
    // ZepJSWidgetServices.
    ZFString GetInfo(Info which) override;
    ZFString GetDebugModeName() override { return fContext->GetDebugModeName(); }
    ZFString GetLocale() override { return fContext->GetLocale(); }
    bool DontRememberWindowPosition() override { return fContext->DontRememberWindowPosition(); }
    bool IsVisible() override { return fContext->IsVisible(); }
    void SetVisible(bool visible) override { fContext->SetVisible(visible); }
    bool IsDockOpen() override { return false; }
    void SetIdleRunning(bool run) override { fContext->SetIdleRunning(run); }
    void SetTimerRunning(bool run) override { fContext->SetTimerRunning(run); }
    ZFString GetLocalizedString(const ZFString& key) override {
        return fContext->GetLocalizedString(key);
    }
    bool ExtractFile(const ZFString& relativePath, ZFString& extractedPath) override;
    JSObject* FindElementById(const ZFString& id) override;
    void SetDockItem(const ZFString& item, const ZFString& transition) override {
        ZFEngine::SetWidgetVitality(item, transition);
    }

    ZFWidgetContext* fContext;
    std::unique_ptr<ZepJSContext> fScript;
};
