/*
 * Brings widget packages into the Widgets folder and swaps installed copies for new ones.
 * CheckWidgetLocation decides whether a package moves, looks for a duplicate through the services,
 * and hands a running duplicate to InstallWidgetFile; otherwise it archives the old copy and moves
 * the new one in itself. Both ways of keeping an old copy build their target from
 * ZepDatedFolderName and ZepArchivePath. The shell, catalogue and dock are reached through one
 * shared set of callbacks, each tested before it is called, so they should be set before the first
 * check.
 */
#include "ZepWidgetInstall.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZepLocalizedStrings.h"
#include "ZepTrash.h"
#include "ZepUtils.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

namespace {

ZepInstallServices sServices;
// Slept before the second and third clearing tries of InstallWidgetFile, not before the first.
unsigned sRetryDelayMs = 1000;

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

// Callers compare the answer with 1 only, so the 2 given without a shell alert counts as No or
// Cancel.
int Alert(const ZFString& title, const ZFString& message, const ZFString& yes, const ZFString& no) {
    if (!sServices.showAlert)
        return 2;
    return sServices.showAlert(title, message, yes, no);
}

// Compares from the end: for "Clock.WIDGET" and "widget" the comparison starts at index 12 - 6 =
// 6, the "W". The casts keep bytes above 127 from reaching tolower as negative values, which it
// does not accept.
bool EndsWithNoCase(const ZFString& text, const char* tail) {
    std::string a = text.c_str();
    std::string b = tail;
    if (a.size() < b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[a.size() - b.size() + i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

ZFString WidgetsFolder() {
    return ZepGetWidgetsFolderPath();
}

bool SamePath(const ZFString& a, const ZFString& b) {
    return ZFPath(a) == ZFPath(b);
}

// The catalogue row for the key, unless it is the package itself.
bool FindDuplicate(const ZFString& key, const ZFString& own, ZFString& path, ZFString& version) {
    // A widget without an MD5 or identifier is never looked up, as an empty key names nothing.
    if (key.empty() || !sServices.findRecord)
        return false;
    if (!sServices.findRecord(key, path, version))
        return false;
    // The package's own row is no duplicate. By now path and version may have been written, so
    // callers read them only after a true result.
    return !SamePath(path, own);
}

void SetDockFlag(const ZRK::SmartPtr<ZFWidget>& widget, int flag) {
    if (sServices.isDockOpen && sServices.isDockOpen() && sServices.setDockItemFlag)
        sServices.setDockItemFlag(widget, flag);
}

} // namespace

void ZepSetInstallServices(const ZepInstallServices& services) {
    // Replaces the whole set: a member left empty in the argument also loses its earlier callback.
    sServices = services;
}

// Gives the live set, not a copy, so a caller can change a single callback in place.
ZepInstallServices& ZepGetInstallServices() {
    return sServices;
}

void ZepSetInstallRetryDelay(unsigned milliseconds) {
    sRetryDelayMs = milliseconds;
}

// The day has two digits, as in "Dec 05", and there is no year, so the same date a year later
// names the same folder. ZepArchivePath keeps names apart inside it.
ZFString ZepDatedFolderName() {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char date[16];
    std::snprintf(date, sizeof date, "%s %02d", kMonths[local.tm_mon % 12], local.tm_mday);
    return ZepFillArgument(L("Widgets From %s"), ZFString(date));
}

// Puts the number before the extension so that the package keeps its type: with "Clock.widget"
// taken, it tries "Clock 1.widget", then "Clock 2.widget", until a name is free. The path is only
// found, not reserved.
ZFString ZepArchivePath(const ZFString& folder, const ZFString& leaf) {
    ZFPath name(leaf);
    ZFString extension = name.extension();
    ZFString base = ZFPath(leaf).trim_extension().native_string();
    std::string dot = extension.empty() ? "" : std::string(".") + extension.c_str();
    std::string first = std::string(folder.c_str()) + "/" + base.c_str() + dot;
    if (!ZFFileUtils::Exists(ZFPath(ZFString(first.c_str()))))
        return ZFString(first.c_str());
    for (int n = 1;; ++n) {
        std::string candidate =
            std::string(folder.c_str()) + "/" + base.c_str() + " " + std::to_string(n) + dot;
        if (!ZFFileUtils::Exists(ZFPath(ZFString(candidate.c_str()))))
            return ZFString(candidate.c_str());
    }
}

bool ZepArchiveWidget(const ZFString& path) {
    ZFString folder = (ZFPath(WidgetsFolder()) / ZFPath(ZepDatedFolderName())).native_string();
    // The folder may exist from an earlier archiving on the same day, so it is created only when
    // absent.
    if (!ZFFileUtils::IsDirectory(ZFPath(folder)) && !ZFFileUtils::CreateDirectory(ZFPath(folder)))
        return false;
    ZFString target = ZepArchivePath(folder, ZFPath(path).leaf());
    return ZepMoveFile(path, target, kFileConflictFail);
}

// Works down a list of reasons to leave the package alone, then asks, then looks for a duplicate,
// and moves last. On kLocationMoved the caller's `widget` is a new object for the new path; with
// the other results it is left as it was.
int ZFEngine::CheckWidgetLocation(ZRK::SmartPtr<ZFWidget>& widget) {
    ZFEngine* engine = this;
    if (!widget || engine->IsDebug())
        return kLocationUnchanged;
    ZFString widgets = WidgetsFolder();
    ZFFileUtils::CreateDirectory(ZFPath(widgets));

    ZFPath package = widget->GetWidgetPath();
    ZFString own = package.native_string();
    // Only a direct child of the Widgets folder counts as in place; a package in one of its
    // subfolders, such as a dated folder, goes on to the question.
    if (package.branch_path() == ZFPath(widgets))
        return kLocationUnchanged;
    if (ZFPath(package.leaf())
            .extension()
            .compare(ZFString("widget"), ZFString::kCaseInsensitive) != 0)
        return kLocationUnchanged;

    ZRK::SmartPtr<ZFPrefs> prefs = engine->GetPrefs();
    bool asked = false;
    bool move = false;
    if (!prefs->GetBool(ZFString("AskedMoveWidgets"), asked, false)) {
        int answer =
            Alert(L("Zephyrantine"), ZepFillArgument(L("alert_move_widget"), L("widgets_folder")),
                  L("Yes"), L("No"));
        // The choice is stored together with the mark that the question was put, and a refusal is
        // kept just like a consent. Later calls then read AutoMoveWidgets instead of asking.
        move = answer == 1;
        prefs->SetBool(ZFString("AutoMoveWidgets"), move);
        prefs->SetBool(ZFString("AskedMoveWidgets"), true);
        prefs->Synchronize();
    } else {
        prefs->GetBool(ZFString("AutoMoveWidgets"), move, false);
    }
    if (!move)
        return kLocationUnchanged;

    // An installed copy: the same bytes first, then the same identifier.
    ZFString duplicatePath;
    ZFString duplicateVersion;
    const char* message = nullptr;
    if (FindDuplicate(widget->GetMD5(), own, duplicatePath, duplicateVersion)) {
        message = "alert_duplicate_same";
    } else if (FindDuplicate(widget->GetID(), own, duplicatePath, duplicateVersion)) {
        // The installed version is the first argument, so a positive order means the installed
        // copy is newer: 2.1 installed against 2.0 opened picks "alert_duplicate_newer".
        int order = ZepCompareVersionNumbers(duplicateVersion, widget->GetVersion());
        message = order == 0  ? "alert_duplicate_same"
                  : order > 0 ? "alert_duplicate_newer"
                              : "alert_duplicate_older";
    }
    if (message) {
        ZFString text =
            ZepReplacePlaceholder(ZepReplacePlaceholder(L(message), "{1}", L("widgets_folder")),
                                  "{2}", widget->GetWidgetName(false));
        if (Alert(L("alert_duplicate_title"), text, L("Yes"), L("Cancel")) != 1)
            return kLocationCancelled;
        if (EndsWithNoCase(duplicatePath, "widget") || EndsWithNoCase(duplicatePath, "zep")) {
            ZFEngine::WidgetList open;
            engine->GetOpenWidgets(open);
            for (const ZRK::SmartPtr<ZFWidget>& running : open) {
                // A running copy has to be closed before its file is replaced, which
                // InstallWidgetFile does. The new package then takes the old one's path and file
                // name, not its own.
                if (running->GetWidgetPath() == ZFPath(duplicatePath)) {
                    // The replaced copy is kept in the dated folder.
                    InstallWidgetFile(running, own, true);
                    return kLocationReplaced;
                }
            }
            // Not running: the old copy goes into the dated folder, not away.
            // When it cannot, it stays and the new one goes beside it under a
            // free name, as the alert said.
            if (!ZepArchiveWidget(duplicatePath))
                ZepLog("Could not move %s to a dated folder; it stays where it is",
                       duplicatePath.c_str());
        }
    }

    // The name is chosen after the archiving, so a duplicate that was moved away has freed its
    // name for the new package.
    ZFString leaf = ZFFileUtils::GetUniqueName(ZFPath(widgets), package.leaf());
    ZFString target = (ZFPath(widgets) / ZFPath(leaf)).native_string();
    // When the move fails, a copy is tried, which leaves the original where it was. If both fail,
    // the widget keeps its present path.
    if (!ZepMoveFile(own, target, kFileConflictFail) && !ZepCopyFile(own, target))
        return kLocationUnchanged;
    widget = ZFWidget::Make(target);
    return kLocationMoved;
}

// The old path is read and the archive path chosen while the old package is still in place. The
// old widget is closed and reported as terminated before its file is touched, and the new file
// moves in only after the old one is out.
bool ZFEngine::InstallWidgetFile(const ZRK::SmartPtr<ZFWidget>& installed, const ZFString& newPath,
                                 bool keepOld) {
    if (!installed)
        return false;
    ZFEngine* engine = this;
    ZFString oldPath = installed->GetWidgetPath().native_string();
    ZFString archive;
    if (keepOld) {
        ZFString folder = (ZFPath(WidgetsFolder()) / ZFPath(ZepDatedFolderName())).native_string();
        ZFFileUtils::CreateDirectory(ZFPath(folder));
        archive = ZepArchivePath(folder, ZFPath(oldPath).leaf());
    }
    SetDockFlag(installed, 1);
    if (sServices.closeWidget)
        sServices.closeWidget(installed);
    engine->WidgetTerminated(installed);

    bool cleared = false;
    // Tries up to three times, sleeping on the calling thread in between: with the default delay
    // the waits add up to two seconds at most.
    for (int attempt = 0; attempt < 3 && !cleared; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sRetryDelayMs));
        cleared = keepOld ? ZepMoveFile(oldPath, archive, kFileConflictKeepBoth)
                          : ZepMoveToTrash(oldPath);
    }
    bool result = false;
    // A failed clearing skips this move, so the new package stays at newPath.
    if (cleared && ZepMoveFile(newPath, oldPath, kFileConflictReplace)) {
        // A new object is made because `installed` stands for the package that was just moved
        // away.
        ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(oldPath);
        if (sServices.openWidget)
            sServices.openWidget(widget);
        if (sServices.refreshRecord)
            sServices.refreshRecord(widget);
        result = true;
    }
    // Cleared whether or not the installation worked, so the mark does not outlast the swap.
    SetDockFlag(installed, 0);
    return result;
}
