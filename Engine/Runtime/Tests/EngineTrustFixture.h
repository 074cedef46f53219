// For tests that run the real engine on widgets that are not what they test
// the security of: the packages are recorded as accepted, and the move into
// the Widgets folder as already declined, in the engine preferences that the
// process under test will read, in the configuration folder given (what the
// process's XDG_CONFIG_HOME will be).
#pragma once

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZepTrustStore.h"
#include "ZepUserDefaults.h"

#include <string>
#include <vector>

// False when a package could not be opened (the others are still recorded).
// The run script's accept_widgets tool uses it too.
inline bool AcceptWidgetsForEngine(const std::string& configHome,
                                   const std::vector<std::string>& packages) {
    bool all = true;
    ZepUserDefaults::SetFolder(configHome + "/tessellar");
    ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
    prefs->SetBool(ZFString("AskedMoveWidgets"), true);
    prefs->SetBool(ZFString("AutoMoveWidgets"), false);
    prefs->Synchronize();
    for (const std::string& package : packages) {
        ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(package.c_str()));
        if (widget->Open() != ZFWidgetFile::kOpenOK) {
            all = false;
            continue;
        }
        ZepTrustRecord record;
        bool changed = false;
        ZepMakeTrustRecord(widget, record, changed);
        ZepUpdateTrustRecord(record);
        widget->Close();
    }
    // Nothing of this store stays in the test process for the next test.
    ZFEngine::Destroy();
    ZepResetTrustStoreState();
    return all;
}

// For tests whose engine must show no window but the ones they look for:
// the dock is recorded as closed, so that the engine does not bring it back.
inline void CloseDockForEngine(const std::string& configHome) {
    ZepUserDefaults::SetFolder(configHome + "/tessellar");
    ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
    prefs->SetBool(ZFString("DockOpen"), false);
    prefs->Synchronize();
    ZFEngine::Destroy();
}
