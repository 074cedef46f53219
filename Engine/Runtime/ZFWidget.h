// ZFWidget: a widget as the engine knows it: its package, plus what the engine
// process records about the widget's process (its id, its last reported
// visibility, the startup manifest's launch mark and position) and, in the
// widget process, the widget context it is attached to. It loads the
// description into the context, showing the user an alert when the loader
// refuses it, and hands out images and extracted files of the package.
#pragma once

#include "ZFPath.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"
#include "ZFWidgetFile.h"

class ZFImage;
class ZFWidgetContext;

// The engine's own version, which widgets' minimum versions are compared with.
ZFString ZepGetCurrentVersion();

class ZFWidget : public ZFWidgetFile {
public:
    // Shows an alert to the user; the shell installs the real one.
    using AlertHook = void (*)(const ZFString& title, const ZFString& message);

    explicit ZFWidget(const ZFString& path);
    ~ZFWidget() override;
    // A path that names nothing is tried as a widget of the user's Widgets
    // folder (".widget" appended when missing).
    static ZRK::SmartPtr<ZFWidget> Make(const ZFString& path);

    void SetProcessID(int pid) { fProcessID = pid; }
    int GetProcessID() const { return fProcessID; }
    bool IsRunning() const { return fProcessID != -1; }
    bool IsMarkedForLaunch() const { return fMarkedForLaunch; }
    void SetMarkedForLaunch(bool marked) { fMarkedForLaunch = marked; }
    ZFString GetLaunchPosition() const { return fLaunchPosition; }
    void SetLaunchPosition(const ZFString& position) { fLaunchPosition = position; }
    bool IsVisible() const { return fVisible; }
    void SetVisible(bool visible) { fVisible = visible; }

    // Not retained; the package then logs to the context's logger.
    void SetContext(ZFWidgetContext* context);
    ZFWidgetContext* GetContext() const { return fContext; }

    // Loads the description into the context; false (after an alert for the
    // loader's refusals) when it cannot. The package must be open.
    bool Load(ZFWidgetContext* context, bool debug);
    // An image of the package, cached under its path when keyed; null when
    // there is none.
    ZRK::SmartPtr<ZFImage> LoadImage(const ZFString& path, bool keyed);
    // Copies one file of the package into the context's data folder under its
    // leaf name. Absolute names and names with "." or ".." components are
    // refused, as are protected flattened packages.
    bool ExtractFile(const ZFPath& path, ZFPath& extracted);
    // The dock image of the metadata; null when there is none.
    ZRK::SmartPtr<ZFImage> GetIconImage();

    // Null restores the default, which writes the alert to standard error.
    static void SetAlertHook(AlertHook hook);

private:
    int fProcessID = -1;
    bool fMarkedForLaunch = false;
    ZFString fLaunchPosition;
    ZFWidgetContext* fContext = nullptr;
    bool fVisible = true;
};
