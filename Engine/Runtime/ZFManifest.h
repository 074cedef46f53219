// ZFManifest: a small XML file naming widgets to install into the Widgets
// folder, an installer widget to run, widgets to open at launch, and a few
// options. The startup manifest lies in the engine's support folder and is
// read once at launch; a companion ".zrkmanifest" file beside a downloaded
// widget is read when it is opened.
//
// A manifest comes from outside: every name it gives must stay inside the
// folder it is meant for (no absolute names, no "..", no symbolic links on
// the way), and every file it installs must exist. A manifest that breaks
// either rule is refused whole, with an error text, before anything is
// opened, installed or deleted. Installing never deletes an installed
// widget: one that is replaced goes into a dated folder.
//
// Engine process, main thread.
#pragma once

#include "ZFPath.h"
#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <functional>
#include <vector>

// What the manifest needs of the shell and the catalogue; empty members do
// nothing (and the machine counts as a desktop one).
struct ZepManifestServices {
    // Opens the widget at the path; with `wait`, until its process ended.
    std::function<void(const ZFString& path, bool wait)> openWidgetPath;
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)> openWidget;
    // Rewrites the widget's catalogue record at once.
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)> updateRecord;
    std::function<bool()> isDesktop;
};
void ZepSetManifestServices(const ZepManifestServices& services);

class ZFManifest : public ZRK::Retainable {
public:
    static ZRK::SmartPtr<ZFManifest> Make();
    // "StartupManifest/startup.zrkmanifest" in the engine's support folder.
    static ZFPath GetManifestPath();

    // False when the file does not exist. Otherwise loads it, installs when
    // asked, deletes the file unless "no-delete" is set, and answers true; a
    // refused manifest (IsRefused) is neither installed nor deleted.
    bool Process(const ZFPath& path, bool install);
    // True when the file was read, parsed and accepted.
    bool Load(const ZFPath& path);
    // False only when the Widgets folder cannot be made.
    bool Install();

    const std::vector<ZRK::SmartPtr<ZFWidget>>& GetInstallList();
    ZRK::SmartPtr<ZFWidget> GetInstallerWidget() const;
    // Opens every marked widget and clears its mark; true when any was.
    bool LaunchMarkedWidgets();
    static void OpenListedWidget(const ZFString& path);

    const ZFString& GetBundleName() const { return fBundleName; }
    bool IsNoDelete() const { return fNoDelete; }
    // Why the last Load failed; empty when it did not. A refused manifest
    // (a name leaving its folder, a missing file) is kept as it was.
    const ZFString& GetError() const { return fError; }
    bool IsRefused() const { return fHostile; }

private:
    ZFManifest() = default;
    bool Refuse(const ZFString& error, bool hostile);

    bool fLoaded = false;
    ZFString fManifestPath;
    std::vector<ZRK::SmartPtr<ZFWidget>> fWidgets;
    std::vector<ZFString> fSources;
    ZFString fBundleName;
    bool fNoDelete = false;
    ZFString fError;
    bool fHostile = false;
};

// Whether `name`, relative to `folder`, names something inside it: not
// empty, not absolute, no ".." component (either slash), and no symbolic
// link among the components that exist.
bool ZepNameStaysInside(const ZFString& folder, const ZFString& name);
