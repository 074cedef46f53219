// The system's events for the widget context: sleep and wake, and the hot
// keys that scripts and the description registered.
#include "ZFWidgetContext.h"

#include "ZFHotKey.h"
#include "ZepHotKeys.h"
#include "ZepJSHotKey.h"
#include "ZepPowerNotifications.h"

namespace {

// The context whose script hot keys receive the system's hot-key events: the
// newest one (a process runs one widget).
ZFWidgetContext* sHotKeyContext = nullptr;

} // namespace

void ZFWidgetContext::TakeHotKeys() {
    sHotKeyContext = this;
    ZepSetHotKeyHandler(&HotKeyEvent);
}

void ZFWidgetContext::ReleaseHotKeys() {
    if (sHotKeyContext == this) {
        sHotKeyContext = nullptr;
        ZepSetHotKeyHandler(nullptr);
    }
}

bool ZFWidgetContext::RegisterForSystemPowerNotifications() {
    if (fPower)
        return true;
    ZFString error;
    fPower = ZepPowerWatcher::Start(&PowerEvent, this, error);
    if (!fPower) {
        Log(LogKind::kMessage,
            "ZepRegisterForSystemPowerNotifications: logind is not available (%s)", error.c_str());
        return false;
    }
    return true;
}

void ZFWidgetContext::UnregisterForSystemPowerNotifications() {
    fPower.reset();
}

void ZFWidgetContext::PowerEvent(bool sleeping, void* refcon) {
    static_cast<ZFWidgetContext*>(refcon)->OnSystemPower(sleeping);
}

void ZFWidgetContext::OnSystemPower(bool sleeping) {
    // Only the script timers stop; the widget and idle timers go on.
    if (sleeping) {
        PauseTimers();
        return;
    }
    FireEvent(ZFString("onWakeFromSleep"));
    RefreshAfterEvent();
}

void ZFWidgetContext::AddScriptHotKey(ZepJSHotKey* hotKey) {
    if (hotKey)
        fScriptHotKeys[hotKey->GetName()] = hotKey;
}

void ZFWidgetContext::RemoveScriptHotKey(const ZFString& name) {
    fScriptHotKeys.erase(name);
}

bool ZFWidgetContext::DispatchHotKey(uint32_t registration, int kind) {
    if (registration == 0)
        return false;
    // Hot keys of the description first, then those that scripts made.
    if (ZRK::SmartPtr<ZepProgramHotKey> filed = FindHotKey(static_cast<int>(registration))) {
        if (auto* script = dynamic_cast<ZepJSHotKey*>(filed->GetScriptObject())) {
            if (kind == kZepHotKeyPressed)
                script->GetHotKey()->HotKeyPressed();
            else if (kind == kZepHotKeyReleased)
                script->GetHotKey()->HotKeyReleased();
            return true;
        }
    }
    for (const auto& entry : fScriptHotKeys) {
        const ZRK::SmartPtr<ZFHotKey>& hotKey = entry.second->GetHotKey();
        if (!hotKey || hotKey->GetRegistration() != registration)
            continue;
        if (kind == kZepHotKeyPressed)
            hotKey->HotKeyPressed();
        else if (kind == kZepHotKeyReleased)
            hotKey->HotKeyReleased();
        return true;
    }
    return false;
}

void ZFWidgetContext::HotKeyEvent(uint32_t registration, int kind) {
    if (sHotKeyContext)
        sHotKeyContext->DispatchHotKey(registration, kind);
}
