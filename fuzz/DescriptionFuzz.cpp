// Feeds arbitrary bytes to the description loader as a widget's description
// file: the package is opened and loaded into a context with its own script
// runtime and the engine's object builders, so the elements become script
// objects (windows, views, timers, preferences, the about box) and its
// scripts run; then the context is unloaded. The onLoad handlers and the
// windows' fade-in (which holds the main loop for a third of a second) are
// left out. Windows are headless; no
// alert is shown and nothing ends the process. Text areas are toolkit
// widgets, which need a display: run it under Xvfb.
#include "FuzzScratch.h"
#include "ZFImage.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWindow.h"
#include "ZFImageLoader.h"
#include "ZepDescriptionLoader.h"
#include "ZepObjectBuilder.h"
#include "ZepUserDefaults.h"

#include <cstdint>
#include <memory>

namespace {

void NoAlert(const ZFString&, const ZFString&) {}
int NoAlertRunner(const ZFString&, const ZFString&, const ZFString&, const ZFString&,
                  const ZFString&) {
    return 1;
}
void NoTerminate() {}
void NoLog(ZFLogger::LogType, const ZFString&, void*) {}

} // namespace

// fontconfig keeps its configuration and font caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The toolkit on the X server, without the accessibility bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 0);
    fuzz::UseScratchHome();
    ZepUserDefaults::SetFolder(fuzz::ScratchPath("defaults"));
    ZFWidget::SetAlertHook(&NoAlert);
    ZFWidgetContext::SetAlertRunner(&NoAlertRunner);
    ZFWidgetContext::SetTerminateHook(&NoTerminate);
    ZepSetDescriptionBuilders(ZepGetObjectBuilders());
    // A small picture the description may name.
    static const uint8_t kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0,    1,    0, 0x80, 0,
                                   0,   255, 0,   0,   0,   0,   0, 0x2C, 0,    0, 0,    0,
                                   1,   0,   1,   0,   0,   2,   2, 0x44, 0x01, 0, 0x3B};
    std::filesystem::create_directories(fuzz::ScratchRoot() / "F.widget/Contents/Resources");
    fuzz::WriteBytes(fuzz::ScratchPath("F.widget/Contents/Resources/red.gif"), kGif, sizeof kGif);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string bundle = fuzz::ScratchPath("F.widget");
    fuzz::WriteBytes(bundle + "/Contents/F.zep", bytes, size);
    ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(bundle.c_str()));
    if (widget->Open() != 0)
        return 0;
    {
        auto context = std::make_unique<ZFWidgetContext>(widget, false);
        context->SetPreferences(ZFPrefs::Make(ZFString("Pelmo Tessellar/F.widget")));
        context->GetLogger()->SetLogReporter(&NoLog, nullptr);
        if (!context->MakeScriptRuntime())
            abort();
        widget->Load(context.get(), false);
        context->Unload();
    }
    ZFWindow::ClosePendingWindows();
    ZFImageLoader::ClearRegistry();
    return 0;
}
