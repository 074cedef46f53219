/*
 * Ties a script object to a global hot key. Scripts set the modifier and key, which pass straight
 * to the native key object; its press and release events come back through a static callback that
 * runs the script's onKeyDown or onKeyUp handler. Construction names the wrapper and then adds it
 * to the host's map, and Detach takes it out by name.
 */
#include "ZepJSHotKey.h"

#include "ZepHotKeys.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"

namespace {
constexpr int32_t kRow = kZepJSEnumerate | kZepJSPermanent;
} // namespace

const JSClass ZepJSHotKey::kClass = ZepJSClass<ZepJSHotKey>::ClassRecord("HotKey");

const ZepJSPropDef ZepJSHotKey::kTable[] = {
    {"id", kZepJSString, ZepJSPropCode(kZepJSComputedFlag, kRow, kHotKeyIdID)},
    {"modifier", kZepJSString, ZepJSPropCode(kZepJSComputedFlag, kRow, kHotKeyIdModifier)},
    {"key", kZepJSString, ZepJSPropCode(kZepJSComputedFlag, kRow, kHotKeyIdKey)},
    {"onKeyDown", kZepJSHandler, ZepJSPropCode(0, kRow, kHotKeyIdOnKeyDown)},
    {"onKeyUp", kZepJSHandler, ZepJSPropCode(0, kRow, kHotKeyIdOnKeyUp)},
    {nullptr, 0, 0},
};

ZepJSHotKey::ZepJSHotKey(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fHotKey(ZFHotKey::Make()) {
    fHotKey->SetHandler(&KeyCallback, this);
}

ZepJSHotKey::~ZepJSHotKey() {
    // The key object holds a raw pointer to this wrapper, so the callback is cleared here; an
    // event arriving later would otherwise use a destroyed object.
    fHotKey->SetHandler(nullptr, nullptr);
}

bool ZepJSHotKey::Constructed(const JS::CallArgs&) {
    // The name must be set before AddHotKey, because the host orders its map by name.
    SetDefaultName();
    ZepJSHost* host = fScriptContext ? fScriptContext->GetOwner() : nullptr;
    if (host)
        host->AddHotKey(this);
    return true;
}

ZFString ZepJSHotKey::MakeDefaultName() {
    ZepJSHost* host = fScriptContext ? fScriptContext->GetOwner() : nullptr;
    // With the host's default counter the names run hotKey001, hotKey002; without a host every
    // wrapper gets the same plain name.
    return host ? host->NextObjectName("hotKey%03d") : ZFString("hotKey");
}

void ZepJSHotKey::Detach() {
    if (ZepJSHost* host = fScriptContext ? fScriptContext->GetOwner() : nullptr)
        host->RemoveHotKey(GetName());
}

void ZepJSHotKey::KeyCallback(ZFHotKey*, int event, void* context) {
    auto* self = static_cast<ZepJSHotKey*>(context);
    if (!self)
        return;
    // Any other event code runs no handler.
    if (event == kZepHotKeyPressed)
        ZepJSObject::RunHandler(self, ZFString("onKeyDown"), false);
    else if (event == kZepHotKeyReleased)
        ZepJSObject::RunHandler(self, ZFString("onKeyUp"), false);
}

void ZepJSHotKey::ReportUnavailable() {
    // Both setters call this, so a modifier set while the key is still empty logs nothing; the
    // error comes once the key is set too, if it has no registration and hot keys are unavailable.
    if (fHotKey->GetRegistration() != 0 || fHotKey->GetKey().empty() || ZepHotKeysAvailable())
        return;
    if (ZFLogger* logger = fScriptContext ? fScriptContext->GetLogger() : nullptr)
        logger->LogError("Hot key %s+%s cannot be registered: global hot keys need an X11 "
                         "display",
                         fHotKey->GetModifier().c_str(), fHotKey->GetKey().c_str());
}

bool ZepJSHotKey::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    // Only an undefined value is filled in from the key object; one that already holds something
    // goes to the base class.
    if (id.isInt() && vp.isUndefined()) {
        switch (id.toInt()) {
        case kHotKeyIdID:
            return ZepJSSetStringResult(fContext, fID, vp);
        case kHotKeyIdModifier:
            return ZepJSSetStringResult(fContext, fHotKey->GetModifier(), vp);
        case kHotKeyIdKey:
            return ZepJSSetStringResult(fContext, fHotKey->GetKey(), vp);
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSHotKey::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case kHotKeyIdID:
            fID = ZepJSValueToString(fContext, vp);
            return true;
        case kHotKeyIdModifier:
            fHotKey->SetModifier(ZepJSValueToString(fContext, vp));
            ReportUnavailable();
            return true;
        case kHotKeyIdKey:
            fHotKey->SetKey(ZepJSValueToString(fContext, vp));
            ReportUnavailable();
            return true;
        case kHotKeyIdOnKeyDown:
        case kHotKeyIdOnKeyUp:
            // The assigned function is not kept here: Forget gets the handler's name, and the
            // value passes through unchanged.
            Forget(ZFString(id.toInt() == kHotKeyIdOnKeyDown ? "onKeyDown" : "onKeyUp"));
            return true;
        }
    }
    return ZepJSObject::SetProperty(id, vp);
}
