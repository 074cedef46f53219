/*
 * Connects a widget context to its script engine. The constructor creates the script context with
 * the widget context as host, and EvaluateScript runs text in it. MakeWidgetObject passes the
 * runtime itself as the services of the script-side widget object, whose questions are then
 * answered from the widget context or its package.
 */
#include "ZepWidgetScriptRuntime.h"

#include <vector>

#include "ZFWidget.h"
#include "ZFWidgetWindow.h"
#include "ZepContentElements.h"
#include "ZepJSHotKey.h"
#include "ZepJSProgramObject.h"
#include "ZepJSTimer.h"
#include "ZepJSView.h"
#include "ZepJSWindow.h"
#include "ZepMemoryBudget.h"

namespace {

// A widget's own process runs its scripts with the lighter set-up; widgets
// loaded in the engine process get the engine's.
ZepJSContext::Role ProcessRole() {
    return ZFEngine::Get()->IsWidgetProcess() ? ZepJSContext::Role::kWidgetProcess
                                              : ZepJSContext::Role::kEngineProcess;
}

} // namespace

ZepWidgetScriptRuntime::ZepWidgetScriptRuntime(ZFWidgetContext* context)
    : fContext(context),
      fScript(std::make_unique<ZepJSContext>(context->GetScriptHost(), ProcessRole(),
                                             ZepMemoryBudget::ScriptHeap())) {
    // The logger is attached right after creation, before any script can be evaluated through this
    // object.
    fScript->SetLogger(context->GetLogger());
    ZepInstallContentHooks();
}

ZepWidgetScriptRuntime::~ZepWidgetScriptRuntime() = default;

void ZepWidgetScriptRuntime::EvaluateScript(const ZFString& text, const ZFString& fileName,
                                            int line) {
    (void)fScript->EvaluateScript(text, fileName.c_str(), static_cast<unsigned>(line));
}

ZRK::SmartPtr<ZepProgramObject> ZepWidgetScriptRuntime::MakeWidgetObject() {
    ZRK::SmartPtr<ZepJSWidget> widget = ZepJSWidget::Make(fScript->GetContext(), this);
    if (!widget) {
        // A failed creation can leave an exception pending in the script context; it is reported
        // here so that it does not surface in a later, unrelated script.
        fScript->ReportPendingException();
        return nullptr;
    }
    return ZepJSProgramObject::Make(widget);
}

ZFString ZepWidgetScriptRuntime::GetInfo(Info which) {
    ZRK::SmartPtr<ZFWidget> widget = fContext->GetWidget();
    // A context without a widget answers every question with an empty text.
    if (!widget)
        return ZFString();
    switch (which) {
    case kVersion:
        return widget->GetVersion();
    case kMinVersion:
        return widget->GetMinVersion();
    case kPlatform:
        return widget->GetPlatformOS();
    case kAuthor:
        return widget->GetAuthor();
    case kCompany:
        return widget->GetCompany();
    case kCopyright:
        return widget->GetCopyright();
    case kImage:
        return widget->GetSecurityImagePath();
    case kName:
        return widget->GetWidgetName(false);
    }
    return ZFString();
}

bool ZepWidgetScriptRuntime::ExtractFile(const ZFString& relativePath, ZFString& extractedPath) {
    ZRK::SmartPtr<ZFWidget> widget = fContext->GetWidget();
    ZFPath extracted;
    // extractedPath is written only on success; after false the caller's text is unchanged.
    if (!widget || !widget->ExtractFile(ZFPath(relativePath), extracted))
        return false;
    extractedPath = extracted.native_string();
    return true;
}

// Each window is tried together with its views before the next one, so a view "x" in the first
// window wins over a second window named "x". A null result means that nothing with a script
// object matched.
JSObject* ZepWidgetScriptRuntime::FindElementById(const ZFString& id) {
    // Windows first, then their views, then hot keys and timers.
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    fContext->GetWindows(windows);
    for (const auto& window : windows) {
        auto* script = window ? dynamic_cast<ZepJSWindow*>(window->GetScriptObject()) : nullptr;
        if (!script)
            continue;
        if (script->GetID().compare(id, ZFString::kCaseInsensitive) == 0)
            return script->GetScriptObject();
        // The root view's own id is not compared: the search starts below it.
        ZFView* root = script->GetWindow() ? script->GetWindow()->GetRootView() : nullptr;
        for (ZFView* child = root ? root->GetFirstChild() : nullptr; child;
             child = child->GetNextSibling()) {
            // A child whose owner is not a ZepJSView is skipped with all that lies below it.
            auto* wrapper = dynamic_cast<ZepJSView*>(child->GetOwner());
            ZepJSView* found = wrapper ? wrapper->FindById(id) : nullptr;
            if (found && found->GetScriptObject())
                return found->GetScriptObject();
        }
    }
    // A hot key that matches but has no script object does not end the search; the timers are
    // still tried.
    if (ZRK::SmartPtr<ZepProgramHotKey> hotKey = fContext->FindHotKeyByID(id))
        if (ZepJSObject* script = hotKey->GetScriptObject())
            return script->GetScriptObject();
    if (ZRK::SmartPtr<ZepProgramTimer> timer = fContext->FindTimerByID(id))
        if (ZepJSObject* script = timer->GetScriptObject())
            return script->GetScriptObject();
    return nullptr;
}
