// The engine's lists of open and recent widgets and their stored forms,
// "LoadedWidgets" and "RecentWidgets". Main thread of the engine process only.
#include "ZFEngine.h"

#include "ZFFileUtils.h"
#include "ZepPlatformPaths.h"

#include <glib.h>
#include <signal.h>

namespace {

const char kLoadedWidgetsKey[] = "LoadedWidgets";
const char kRecentWidgetsKey[] = "RecentWidgets";

ZFEngine::RecentMenuHook sRecentMenuHook = nullptr;

// Two objects can stand for one widget, so equal paths count as the same. Neither pointer may be
// null.
bool SameWidget(const ZRK::SmartPtr<ZFWidget>& a, const ZRK::SmartPtr<ZFWidget>& b) {
    return a.get() == b.get() || a->GetWidgetPath().same_path(b->GetWidgetPath());
}

void DropFromRecentMenu(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (sRecentMenuHook)
        sRecentMenuHook(widget->GetWidgetPath().native_string());
}

} // namespace

void ZFEngine::SetRecentMenuHook(RecentMenuHook hook) {
    sRecentMenuHook = hook;
}

bool ZFEngine::IsWidgetOpen(const ZRK::SmartPtr<ZFWidget>& widget) const {
    if (!widget)
        return false;
    for (const auto& entry : fOpenWidgets) {
        if (SameWidget(entry, widget))
            return true;
    }
    return false;
}

ZRK::SmartPtr<ZFWidget> ZFEngine::FindOpenWidget(const ZFPath& path) const {
    for (const auto& entry : fOpenWidgets) {
        if (entry->GetWidgetPath().same_path(path))
            return entry;
    }
    return ZRK::SmartPtr<ZFWidget>();
}

// The text may be a path or a widget name. When several entries match, the first in list order
// wins.
ZRK::SmartPtr<ZFWidget> ZFEngine::FindOpenWidgetByName(const ZFString& text) const {
    ZFPath path(text);
    for (const auto& entry : fOpenWidgets) {
        if (entry->GetWidgetPath().same_path(path) ||
            entry->GetWidgetName(true).compare(text, ZFString::kCaseSensitive) == 0)
            return entry;
    }
    return ZRK::SmartPtr<ZFWidget>();
}

// The comparison is exact, so -1, which WidgetTerminated stores for a dead process, would match an
// entry without one. Pass a real process id.
ZRK::SmartPtr<ZFWidget> ZFEngine::FindOpenWidgetByProcessID(int pid) const {
    for (const auto& entry : fOpenWidgets) {
        if (entry->GetProcessID() == pid)
            return entry;
    }
    return ZRK::SmartPtr<ZFWidget>();
}

// Built in means lying directly in the resources folder, compared without regard to case. With
// resources in /app/res, /app/res/Clock.widget qualifies and /app/res/more/Clock.widget does not.
// An unknown resources folder gives false.
bool ZFEngine::IsBuiltInWidget(const ZFPath& path) const {
    ZFString resources = ZepGetApplicationResourcesDirectory().native_string();
    if (resources.empty())
        return false;
    return path.branch_path().native_string().compare(resources, ZFString::kCaseInsensitive) == 0;
}

// Removes the first match only and returns at once, since the erase invalidates the iterator.
bool ZFEngine::RemoveWidgetFromList(const ZRK::SmartPtr<ZFWidget>& widget, WidgetList& list) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (SameWidget(*it, widget)) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

// Returns true when the widget was already listed: its entry is replaced where it stands and the
// order stays as it was. Otherwise it is inserted and the result is false. Sorted lists place it
// before the first greater name, so Battery goes to index 1 of Alpha, Clock. Unsorted lists take
// it at the front. The maximum applies to unsorted lists only, and 0 means no limit.
bool ZFEngine::AddWidgetToList(const ZRK::SmartPtr<ZFWidget>& widget, WidgetList& list, bool sorted,
                               unsigned maximum) {
    bool replaced = false;
    size_t insertAt = list.size();
    bool insertFound = false;
    ZFString name = sorted ? widget->GetWidgetName(true) : ZFString();
    for (size_t i = 0; i < list.size(); ++i) {
        if (SameWidget(list[i], widget)) {
            list[i] = widget;
            replaced = true;
        }
        if (sorted && !insertFound &&
            list[i]->GetWidgetName(true).compare(name, ZFString::kCaseSensitive) > 0) {
            insertAt = i;
            insertFound = true;
        }
    }
    if (replaced)
        return true;
    if (sorted) {
        list.insert(list.begin() + static_cast<long>(insertAt), widget);
        return false;
    }
    // Makes room before the insert, so the list never grows past the maximum: with 3 allowed, C,
    // B, A becomes D, C, B when D is added.
    if (maximum != 0 && list.size() >= maximum)
        list.pop_back();
    list.insert(list.begin(), widget);
    return false;
}

void ZFEngine::AddOpenWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    // An opened widget leaves the recent list. Each list is written to the preferences only when
    // its set of widgets changed; a mere replacement in the open list isn't saved.
    if (RemoveWidgetFromList(widget, fRecentWidgets))
        SaveWidgetList(fRecentWidgets, kRecentWidgetsKey);
    if (!AddWidgetToList(widget, fOpenWidgets, true, 0))
        SaveWidgetList(fOpenWidgets, kLoadedWidgetsKey);
    NotifyListeners(kWidgetOpened, widget);
}

bool ZFEngine::WidgetTerminated(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return false;
    // The process id is reset even for a widget that is not in the open list.
    widget->SetProcessID(-1);
    // A second report of the same end stops here, so listeners hear of it once.
    if (!IsWidgetOpen(widget))
        return false;
    if (RemoveWidgetFromList(widget, fOpenWidgets))
        SaveWidgetList(fOpenWidgets, kLoadedWidgetsKey);
    // Only a widget the user could open again from its own file becomes recent: built-in ones and
    // deleted files are left out.
    if (!IsBuiltInWidget(widget->GetWidgetPath()) && ZFFileUtils::Exists(widget->GetWidgetPath())) {
        AddWidgetToList(widget, fRecentWidgets, false, kMaxRecentWidgets);
        SaveWidgetList(fRecentWidgets, kRecentWidgetsKey);
    }
    NotifyListeners(kWidgetTerminated, widget);
    return true;
}

void ZFEngine::KillWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget || !widget->IsRunning())
        return;
    // 0 means no process as much as -1 does; never signal a process group.
    if (widget->GetProcessID() > 0)
        kill(widget->GetProcessID(), SIGKILL);
    // The lists are updated here without waiting for the process to exit.
    WidgetTerminated(widget);
}

void ZFEngine::RemoveRecentWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    RemoveWidgetFromList(widget, fOpenWidgets);
    RemoveWidgetFromList(widget, fRecentWidgets);
    DropFromRecentMenu(widget);
}

void ZFEngine::ClearRecentWidgets() {
    // The hook needs each entry's path, so the menu is emptied before the list.
    for (const auto& entry : fRecentWidgets)
        DropFromRecentMenu(entry);
    fRecentWidgets.clear();
    SaveWidgetList(fRecentWidgets, kRecentWidgetsKey);
}

// Built-in widgets are left out of the stored form, so they don't come back through
// LoadWidgetList.
void ZFEngine::SaveWidgetList(const WidgetList& list, const ZFString& key) {
    std::vector<ZFString> paths;
    for (const auto& entry : list) {
        ZFPath path = entry->GetWidgetPath();
        if (!IsBuiltInWidget(path))
            paths.push_back(path.native_string());
    }
    GetPrefs()->SetStringArray(key, paths);
}

void ZFEngine::SaveWidgetLists() {
    SaveWidgetList(fOpenWidgets, kLoadedWidgetsKey);
    SaveWidgetList(fRecentWidgets, kRecentWidgetsKey);
}

// Appends to the list without clearing it or looking for duplicates, so it expects an empty one.
// Stored order is kept, and text that is not UTF-8 or names no existing widget is skipped.
void ZFEngine::LoadWidgetList(const ZFString& key, WidgetList& list) {
    std::vector<ZFString> paths;
    GetPrefs()->GetStringArray(key, paths);
    for (const ZFString& path : paths) {
        if (!g_utf8_validate(path.c_str(), static_cast<gssize>(path.size()), nullptr))
            continue;
        try {
            ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(path);
            if (widget->Exists())
                list.push_back(widget);
        } catch (const ZFString::InvalidEncoding&) {
            // skipped, like any text that is not a path
        } catch (const InvalidEncoding&) {
        }
    }
}

void ZFEngine::LoadWidgetLists() {
    LoadWidgetList(kRecentWidgetsKey, fRecentWidgets);
    LoadWidgetList(kLoadedWidgetsKey, fOpenWidgets);
}
