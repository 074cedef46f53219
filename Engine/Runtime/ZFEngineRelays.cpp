/*
 * Engine requests such as opening a widget, toggling heads-up mode, quitting or checking for
 * updates end in callbacks of the host application, held in sRelays. ZepSetEngineRelayServices
 * fills that table and has to run before a request can reach the host; an unset entry is tested
 * for and either skipped or given a fallback. Most widget requests pass through Call, which also
 * holds them back in a widget process, and questions pass through Ask, where only the answer 1
 * counts as consent.
 */
#include "ZFEngine.h"

#include "ZFEvent.h"
#include "ZFFileUtils.h"
#include "ZFWidget.h"
#include "ZepEngineRelays.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"
#include "ZepWidgetSecurity.h"

#include <cstdio>

const char kZepGalleryWidgetID[] = "com.pelmo.widget.gallery";

namespace {

ZepEngineRelayServices sRelays;

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

void Call(const ZepEngineRelayServices::WidgetCall& call, const ZRK::SmartPtr<ZFWidget>& widget) {
    if (call && widget && !ZFEngine::Get()->IsWidgetProcess())
        call(widget);
}

// Without an alert service the answer is 2, so a question that can't be put counts as refused:
// ConfirmQuit then fails while widgets are open.
int Ask(const ZFString& message) {
    if (!sRelays.showAlert)
        return 2;
    return sRelays.showAlert(L("Zephyrantine"), message, L("Yes"), L("No"));
}

void CloseAboutBox() {
    if (sRelays.closeAboutBox)
        sRelays.closeAboutBox();
}

} // namespace

void ZepSetEngineRelayServices(const ZepEngineRelayServices& services) {
    sRelays = services;
}

void ZFEngine::OpenWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    Call(sRelays.openWidget, widget);
}

void ZFEngine::CloseWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    Call(sRelays.closeWidget, widget);
}

void ZFEngine::ShowWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    Call(sRelays.showWidget, widget);
}

void ZFEngine::ShowWidgetPreferences(const ZRK::SmartPtr<ZFWidget>& widget) {
    Call(sRelays.showPreferences, widget);
}

// Repeats the tests of Call, whose callback type has no place for the extra flag.
void ZFEngine::SetWidgetVisibility(const ZRK::SmartPtr<ZFWidget>& widget, bool visible) {
    if (sRelays.setVisibility && widget && !IsWidgetProcess())
        sRelays.setVisibility(widget, visible);
}

void ZFEngine::ReloadWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    // The host gets the entry of the open list, not the caller's object, which may be a second one
    // for the same path. A widget that is not open is left alone.
    if (ZRK::SmartPtr<ZFWidget> open = FindOpenWidget(widget->GetWidgetPath()))
        Call(sRelays.reloadWidget, open);
}

void ZFEngine::ToggleHeadsUp() {
    if (sRelays.toggleHeadsUp && !IsWidgetProcess())
        sRelays.toggleHeadsUp();
}

void ZFEngine::LeaveHeadsUp() {
    // The callback only toggles, so calling it outside heads-up mode would enter the mode instead
    // of leaving it.
    if (sRelays.isInHeadsUp && sRelays.isInHeadsUp())
        ToggleHeadsUp();
}

void ZFEngine::RecheckRevokedWidgets() {
    if (!IsWidgetProcess())
        ZepRecheckRevokedWidgets();
}

bool ZFEngine::ConfirmQuit() {
    if (fOpenWidgets.empty())
        return true;
    ZFString message = L("Are you sure you want to quit?") + ZFString("\n\n") +
                       L("Quitting Zephyrantine will cause all open Widgets to close.");
    return Ask(message) == 1;
}

void ZFEngine::Quit() {
    // Holding Control skips the question.
    bool control = sRelays.isControlDown ? sRelays.isControlDown()
                                         : ZFEvent::IsModifierDown(ZFEvent::kControlKey);
    if (!control && !ConfirmQuit())
        return;
    if (sRelays.terminate)
        sRelays.terminate();
}

void ZFEngine::CheckForUpdates() {
    CloseAboutBox();
    LeaveHeadsUp();
    if (Ask(L("check_for_updates_question")) != 1)
        return;
    if (sRelays.checkForEngineUpdate)
        sRelays.checkForEngineUpdate(false);
    else
        std::fprintf(stderr, "No engine update check is available\n");
}

// Tries the path registered for the gallery's id, then a named widget in the widgets folder, and
// last the gallery's web page. Both paths must exist on disk, so a stale one falls through to the
// next choice.
void ZFEngine::OpenGalleryWidget() {
    ZFString path;
    if (sRelays.pathForWidgetID && sRelays.pathForWidgetID(ZFString(kZepGalleryWidgetID), path) &&
        ZFFileUtils::Exists(ZFPath(path))) {
        OpenWidget(ZFWidget::Make(path));
        return;
    }
    ZFString name = ZepGetSupportString(ZFString("gallery_widget_name"));
    if (!name.empty()) {
        ZFPath local = ZFPath(ZepGetWidgetsFolderPath()) / ZFPath(name);
        if (ZFFileUtils::Exists(local)) {
            OpenWidget(ZFWidget::Make(local.native_string()));
            return;
        }
    }
    if (sRelays.openURL)
        sRelays.openURL(ZepGetSupportString(ZFString("gallery_url")));
}

void ZFEngine::ChooseWidgetFile() {
    CloseAboutBox();
    if (!sRelays.chooseFile)
        return;
    ZFString path = sRelays.chooseFile({ZFString(".widget"), ZFString(".zep")});
    if (!path.empty())
        OpenWidget(ZFWidget::Make(path));
}

void ZFEngine::TellWidgetsDockState(int state) {
    if (IsWidgetProcess() || !sRelays.sendPortMessage)
        return;
    // Walks a copy, so that a change to fOpenWidgets during a send can't invalidate the loop.
    WidgetList open = fOpenWidgets;
    for (const ZRK::SmartPtr<ZFWidget>& widget : open) {
        if (widget->GetProcessID() > 0)
            sRelays.sendPortMessage(widget->GetProcessID(), 1, uint32_t(state), 0);
    }
}
