/*
 * Keeps at most one engine about box through a single pointer, which is set on creation and
 * cleared by the window's close callback or just before a requested close.
 */
#include "ZepEngineAboutBox.h"

#include "ZFAboutBoxWindow.h"
#include "ZepLocalizedStrings.h"
#include "ZepSupport.h"
#include "ZepSystemServices.h"

namespace {

ZFAboutBoxWindow* gEngineAboutBox = nullptr;

void OnClosed(ZFAboutBoxWindow* window, void*) {
    if (window == gEngineAboutBox)
        gEngineAboutBox = nullptr;
}

} // namespace

void ZepShowEngineAboutBox() {
    if (gEngineAboutBox) {
        gEngineAboutBox->MakeKeyAndOrderFront();
        return;
    }
    ZFAboutBoxEngineInfo info;
    info.version = ZepGetCurrentVersionAndBuild();
    info.siteURL = ZepGetSupportString(ZFString("main_site_url"));
    info.siteText = ZepGetLocalizedString(ZFString("about_visit_site"));
    info.tourURL = ZepGetSupportString(ZFString("url_tour_about"));
    info.tourText = ZepGetLocalizedString(ZFString("about_tour"));
    gEngineAboutBox = ZFAboutBoxWindow::CreateEngineBox(info);
    // If creation fails the pointer stays null, so the next request tries again.
    if (!gEngineAboutBox)
        return;
    gEngineAboutBox->SetCloseCallback(&OnClosed, nullptr);
    gEngineAboutBox->MakeKeyAndOrderFront();
}

void ZepCloseEngineAboutBox() {
    if (ZFAboutBoxWindow* window = gEngineAboutBox) {
        // Cleared before Close, so the box already counts as closed while Close runs, and
        // OnClosed, if called from it, finds nothing to do.
        gEngineAboutBox = nullptr;
        window->Close();
    }
}

bool ZepIsEngineAboutBoxOpen() {
    return gEngineAboutBox != nullptr;
}
