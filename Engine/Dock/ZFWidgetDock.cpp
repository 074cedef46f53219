/*
 * Runs the one dock object that lists widgets: it reads its settings from the preferences, keeps
 * an item per widget and tells registered listeners of changes. OpenDock creates the object and
 * Init hooks it to the engine, makes the window and fills the list. After that, engine events
 * arrive at EngineListener and become added, started, ended or removed items. Items are matched by
 * package path, so different ZFWidget objects for one package share an item. CloseDock and Destroy
 * both end the dock, but only CloseDock records it as closed in the preferences.
 */
#include "ZFWidgetDock.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFPrefs.h"
#include "ZFWidgetDB.h"
#include "ZepTrash.h"
#include "ZepWindow.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace {

const char kDockOpenKey[] = "DockOpen";
const char kDockAnchorKey[] = "DockAnchor";
const char kDockOrientKey[] = "DockOrient";
const char kDockAutoHideKey[] = "DockAutoHide";
const char kDockAlwaysOnTopKey[] = "DockAlwaysOnTop";
const char kDockDisplayIDKey[] = "DockDisplayID";

// Hooks supplied from outside. Each stays null until set and is tested before use, so the dock
// also runs without a window, callout or update lookup. The factory is called only in Init, so
// setting it later has no effect on a dock that is already open.
ZFWidgetDock::WindowFactory sWindowFactory = nullptr;
ZFWidgetDock::CalloutHook sCalloutHook = nullptr;
ZFWidgetDock::UpdateLookup sUpdateLookup = nullptr;

ZRK::SmartPtr<ZFPrefs> Prefs() {
    return ZFEngine::Get()->GetPrefs();
}

bool ReadBoolPref(const char* key) {
    bool value = false;
    Prefs()->GetBool(ZFString(key), value, false);
    return value;
}

} // namespace

// Set by OpenDock before Init runs, and reset by the destructor, not by the functions that delete
// the dock.
ZFWidgetDock* ZFWidgetDock::sDock = nullptr;

void ZFWidgetDock::SetWindowFactory(WindowFactory factory) {
    sWindowFactory = factory;
}
void ZFWidgetDock::SetCalloutHook(CalloutHook hook) {
    sCalloutHook = hook;
}
void ZFWidgetDock::SetUpdateLookup(UpdateLookup lookup) {
    sUpdateLookup = lookup;
}

// ---------------------------------------------------------------- preferences

uint32_t ZFWidgetDock::ReadAnchorPref() {
    uint32_t anchor = 0;
    // A stored value that is no number leaves 0.
    if (!Prefs()->GetInt(ZFString(kDockAnchorKey), anchor, 0))
        return 3;
    // Anchors run from 0 to 7, so a stored 8 falls back to 3, the same value used when the
    // preference cannot be read.
    return anchor > 7 ? 3 : anchor;
}

bool ZFWidgetDock::ReadOrientPref() {
    uint32_t orient = 0;
    // Only a stored 1 counts as true; a failed read or another number, such as 2, gives false.
    return Prefs()->GetInt(ZFString(kDockOrientKey), orient, 0) && orient == 1;
}

bool ZFWidgetDock::ReadAutoHidePref() {
    return ReadBoolPref(kDockAutoHideKey);
}

bool ZFWidgetDock::ReadAlwaysOnTopPref() {
    return ReadBoolPref(kDockAlwaysOnTopKey);
}

uint32_t ZFWidgetDock::ReadDisplayIDPref() {
    uint32_t id = 1;
    Prefs()->GetInt(ZFString(kDockDisplayIDKey), id, 1);
    return id;
}

// Reads the folder afresh on each call, so callers see packages added or removed since the last
// one.
std::vector<ZFPath> ZFWidgetDock::WidgetFolderEntries() {
    std::vector<ZFPath> entries;
    ZFFileUtils::GetFolderContents(ZFPath(ZepGetWidgetsFolderPath()), ZFString("*.widget"),
                                   entries);
    return entries;
}

unsigned ZFWidgetDock::ListWidgetFolder() {
    return static_cast<unsigned>(WidgetFolderEntries().size());
}

// ---------------------------------------------------------------- open and close

void ZFWidgetDock::OpenDock() {
    if (sDock)
        return;
    ZFEngine* engine = ZFEngine::Get();
    int kind = 0;
    ZFString name;
    // A pending first-run callout opens the dock with the folder's widgets as well as the running
    // ones; otherwise only running widgets are listed.
    uint32_t mode = engine->GetFirstRunCallout(kind, name) ? kAllWidgets : kRunningWidgets;
    // The pointer is stored before Init, so an OpenDock call made while the dock is still being
    // set up returns at the check above instead of building a second dock.
    sDock = new ZFWidgetDock();
    ZFWidgetDock* dock = sDock;
    dock->Init(mode);
    Prefs()->SetBool(ZFString(kDockOpenKey), true);
    engine->SetDockOpen(true);
    engine->TellWidgetsDockState(0);
    if (mode == kAllWidgets) {
        ZFRect frame = dock->fWindow ? dock->fWindow->GetFrame() : ZFRect();
        if (sCalloutHook)
            sCalloutHook(dock, dock->GetSide(), frame);
        // Clears the pending callout, even when no hook was there to show it, so the next opening
        // uses the running-widgets mode.
        engine->SetFirstRunCallout(0, ZFString());
    }
}

void ZFWidgetDock::Init(uint32_t mode) {
    ZFEngine::Get()->AddListener(&ZFWidgetDock::EngineListener, this);
    fEngineListening = true;
    fAnchor = ReadAnchorPref();
    fOrientation = ReadOrientPref() ? 1 : 0;
    fDisplayMode = mode;
    fAutoHide = ReadAutoHidePref();
    fAlwaysOnTop = ReadAlwaysOnTopPref();
    fDisplayID = ReadDisplayIDPref();
    // The default of 1 covers a missing preference; this covers a stored 0.
    if (fDisplayID == 0)
        fDisplayID = 1;
    // Settings are read before this point because the factory receives the dock and may query
    // them. Populate comes after it, so a listener added by the window hears kItemAdded for each
    // item.
    if (sWindowFactory)
        fWindow = sWindowFactory(this);
    if (fWindow)
        fWindow->Show();
    Populate();
}

// Can run twice: CloseDock and Destroy call it, then the destructor calls it again. The flag and
// the cleared window pointer make the second call do nothing.
void ZFWidgetDock::Shutdown() {
    if (fEngineListening) {
        if (ZFEngine* engine = ZFEngine::Peek())
            engine->RemoveListener(&ZFWidgetDock::EngineListener, this);
        fEngineListening = false;
    }
    if (fWindow) {
        ZFWidgetDockWindowHost* window = fWindow;
        // Cleared before Close, so code reached from Close finds no window and cannot close it a
        // second time.
        fWindow = nullptr;
        window->Close();
    }
}

void ZFWidgetDock::CloseDock() {
    if (!sDock)
        return;
    // Must come before Shutdown, which drops the window pointer.
    if (sDock->fWindow)
        sDock->fWindow->SetDockWindow(false);
    sDock->Shutdown();
    delete sDock;
    ZFEngine* engine = ZFEngine::Get();
    Prefs()->SetBool(ZFString(kDockOpenKey), false);
    engine->SetDockOpen(false);
    engine->TellWidgetsDockState(1);
}

// With no stored value the default is true, so the dock opens the first time.
void ZFWidgetDock::RestoreOpenState() {
    bool open = true;
    Prefs()->GetBool(ZFString(kDockOpenKey), open, true);
    if (open)
        OpenDock();
}

// Leaves the stored open state alone, so RestoreOpenState can bring the dock back the next time.
void ZFWidgetDock::Destroy() {
    if (!sDock)
        return;
    sDock->Shutdown();
    delete sDock;
}

ZFWidgetDock::~ZFWidgetDock() {
    if (sDock == this)
        sDock = nullptr;
    Shutdown();
    fListeners.clear();
    fItems.clear();
}

// ---------------------------------------------------------------- state

uint32_t ZFWidgetDock::GetSide() const {
    if (fOrientation == 0)
        return (fAnchor == 0 || fAnchor == 3 || fAnchor == 5) ? kLeft : kRight;
    if (fAnchor <= 2)
        return kTop;
    if (fAnchor >= 5)
        return kBottom;
    return kRight;
}

void ZFWidgetDock::AddListener(ListenerCallback callback, void* context) {
    fListeners.emplace_back(callback, context);
}

void ZFWidgetDock::RemoveListener(ListenerCallback callback, void* context) {
    auto it = std::find(fListeners.begin(), fListeners.end(), std::make_pair(callback, context));
    if (it != fListeners.end())
        fListeners.erase(it);
}

// The item is null for events about the dock as a whole. A listener added during a round first
// hears the next event, and a pair registered twice is called twice.
void ZFWidgetDock::Notify(uint32_t event, const ZRK::SmartPtr<ZFWidgetDockItem>& item) {
    // Over a copy: a listener that changes the list cannot make the round
    // walk freed entries, and one removed during the round is not called.
    auto round = fListeners;
    for (const auto& listener : round)
        if (std::find(fListeners.begin(), fListeners.end(), listener) != fListeners.end())
            listener.first(event, item, listener.second);
}

void ZFWidgetDock::SetAnchor(uint32_t anchor, uint32_t orientation) {
    if (anchor == fAnchor && orientation == fOrientation)
        return;
    // Both values change before the notification, so a listener that calls GetSide gets a side
    // computed from the new pair.
    fAnchor = anchor;
    fOrientation = orientation;
    Notify(kAnchorChanged, nullptr);
    Prefs()->SetInt(ZFString(kDockAnchorKey), anchor);
    Prefs()->SetInt(ZFString(kDockOrientKey), orientation);
}

void ZFWidgetDock::SetAutoHide(bool on) {
    if (on == fAutoHide)
        return;
    fAutoHide = on;
    Prefs()->SetBool(ZFString(kDockAutoHideKey), on);
    Notify(kAutoHideChanged, nullptr);
    // Turning auto-hide off could leave the window tucked away, so it is brought back once the
    // listeners have been told.
    if (!on && fWindow)
        fWindow->BringIntoView();
}

void ZFWidgetDock::SetAlwaysOnTop(bool on) {
    if (on == fAlwaysOnTop)
        return;
    fAlwaysOnTop = on;
    Prefs()->SetBool(ZFString(kDockAlwaysOnTopKey), on);
    Notify(kAlwaysOnTopChanged, nullptr);
}

void ZFWidgetDock::SetDisplayID(uint32_t id) {
    if (id == fDisplayID)
        return;
    fDisplayID = id;
    Prefs()->SetInt(ZFString(kDockDisplayIDKey), id);
    Notify(kScreenChanged, nullptr);
}

void ZFWidgetDock::SetCalloutShown(bool calloutClear) {
    if (calloutClear == fCalloutClear)
        return;
    fCalloutClear = calloutClear;
    Notify(kCalloutChanged, nullptr);
}

// Heads-up outranks the settings; without it, either auto-hide or always-on-top is enough for the
// floating level. SetAutoHide and SetAlwaysOnTop do not call this themselves.
void ZFWidgetDock::SetHeadsUpLevel(bool headsUp) {
    int32_t level;
    if (headsUp)
        level = kHeadsUpLevel;
    else if (fAutoHide || fAlwaysOnTop)
        level = ZepWindowLevelForKey(kZepFloatingWindowLevelKey);
    else
        level = ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    if (fWindow) {
        fWindow->SetGroupLevel(level);
        fWindow->RefreshOverlay();
    }
}

void ZFWidgetDock::SetDisplayMode(uint32_t mode) {
    if (mode == fDisplayMode)
        return;
    fDisplayMode = mode;
    // The new mode is already stored here, but the items are still those of the old mode.
    Notify(kDisplayModeWillChange, nullptr);
    if (mode == kRunningWidgets) {
        for (auto it = fItems.begin(); it != fItems.end();) {
            // This copy keeps the item alive after the erase, so listeners receive a valid item.
            ZRK::SmartPtr<ZFWidgetDockItem> item = *it;
            if (!item->widget->IsRunning() && !item->keepWhenClosed) {
                it = fItems.erase(it);
                Notify(kItemRemoved, item);
            } else {
                ++it;
            }
        }
    } else if (mode == kAllWidgets) {
        // The set gives the added items a fixed order by path text, whatever order the folder
        // listing had.
        std::set<std::string> paths;
        for (const ZFPath& entry : WidgetFolderEntries()) {
            ZFString text = entry.native_string();
            paths.insert(std::string(text.c_str(), text.size()));
        }
        // An item kept from mode 0 stays the widget's only one.
        std::set<std::string> listed;
        for (const auto& item : fItems) {
            ZFString text = item->widget->GetWidgetPath().native_string();
            listed.insert(std::string(text.c_str(), text.size()));
        }
        ZFEngine* engine = ZFEngine::Get();
        for (const std::string& path : paths) {
            ZFString text(path.c_str());
            // Open widgets are skipped because Populate and OnWidgetOpened give them their items.
            if (listed.count(path) || engine->FindOpenWidget(ZFPath(text)))
                continue;
            ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(text);
            if (widget->Exists())
                AddItem(widget);
        }
    }
    Notify(kDisplayModeChanged, nullptr);
}

// ---------------------------------------------------------------- items

ZFWidgetDock::ItemList::iterator ZFWidgetDock::FindItem(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return fItems.end();
    ZFPath path = widget->GetWidgetPath();
    return std::find_if(fItems.begin(), fItems.end(),
                        [&](const ZRK::SmartPtr<ZFWidgetDockItem>& item) {
                            // Compares paths, not pointers: the engine's widget and one made from
                            // a folder entry can be separate objects for the same package.
                            return item->widget->GetWidgetPath() == path;
                        });
}

ZRK::SmartPtr<ZFWidgetDockItem> ZFWidgetDock::GetItem(const ZRK::SmartPtr<ZFWidget>& widget) {
    auto it = FindItem(widget);
    return it == fItems.end() ? nullptr : *it;
}

// Does not look for an existing item, so callers must rule out a duplicate first. The update is
// looked up only for a running widget with a stored widget_id, and is set before the notification
// so listeners see the finished item.
void ZFWidgetDock::AddItem(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    ZRK::SmartPtr<ZFWidgetDockItem> item = ZFWidgetDockItem::Make(widget);
    fItems.push_back(item);
    if (widget->IsRunning()) {
        ZFWidgetDBRecord record;
        if (ZFWidgetDB::Get()->FindRecordByPath(widget, record) && !record.widget_id.empty())
            item->SetUpdate(sUpdateLookup ? sUpdateLookup(record.widget_id) : nullptr);
    }
    Notify(kItemAdded, item);
}

void ZFWidgetDock::RemoveItem(const ZRK::SmartPtr<ZFWidget>& widget) {
    auto it = FindItem(widget);
    if (it == fItems.end())
        return;
    ZRK::SmartPtr<ZFWidgetDockItem> item = *it;
    fItems.erase(it);
    Notify(kItemRemoved, item);
}

void ZFWidgetDock::Populate() {
    if (fDisplayMode != kRunningWidgets && fDisplayMode != kAllWidgets)
        return;
    ZFEngine::WidgetList open;
    ZFEngine::Get()->GetOpenWidgets(open);
    // Open widgets go in first so their items hold the engine's own objects; the folder pass below
    // then skips the same packages by path.
    for (const ZRK::SmartPtr<ZFWidget>& widget : open)
        AddItem(widget);
    if (fDisplayMode != kAllWidgets)
        return;
    for (const ZFPath& entry : WidgetFolderEntries()) {
        ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(entry.native_string());
        if (FindItem(widget) != fItems.end() || !widget->Exists())
            continue;
        AddItem(widget);
    }
}

void ZFWidgetDock::SetItemFlag(const ZRK::SmartPtr<ZFWidget>& widget, bool keep) {
    // Only sets the flag. Clearing it for a widget that has already closed does not remove the
    // item; a later switch to kRunningWidgets does.
    if (auto item = GetItem(widget))
        item->keepWhenClosed = keep;
}

void ZFWidgetDock::SetItemUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update) {
    if (!update)
        return;
    if (auto item = GetItem(update->GetWidget()))
        item->SetUpdate(update);
}

void ZFWidgetDock::ClearItemUpdate(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (auto item = GetItem(widget))
        item->SetUpdate(nullptr);
}

bool ZFWidgetDock::SetItemVitality(const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& text,
                                   const ZFString& transition) {
    auto item = GetItem(widget);
    if (!item)
        return false;
    item->SetVitality(text, transition);
    return true;
}

bool ZFWidgetDock::MoveWidgetToTrash(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return false;
    ZFEngine* engine = ZFEngine::Get();
    // The widget is stopped before its package is moved. If the move then fails, it stays stopped,
    // but its recent entry and database record are kept.
    if (widget->IsRunning())
        engine->KillWidget(widget);
    if (!ZepMoveToTrash(widget->GetWidgetPath().native_string()))
        return false;
    // Does nothing if the item has already gone, for instance when a termination event removed it
    // in running-widgets mode.
    RemoveItem(widget);
    engine->RemoveRecentWidget(widget);
    ZFWidgetDB::Get()->DeleteRecord(widget);
    return true;
}

// ---------------------------------------------------------------- engine events

void ZFWidgetDock::EngineListener(uint32_t code, const ZRK::SmartPtr<ZFWidget>* widget,
                                  void* context) {
    auto* dock = static_cast<ZFWidgetDock*>(context);
    if (!dock || !widget || !*widget)
        return;
    switch (code) {
    case ZFEngine::kWidgetOpened:
        dock->OnWidgetOpened(*widget);
        break;
    case ZFEngine::kWidgetTerminated:
        dock->OnWidgetClosed(*widget);
        break;
    case ZFEngine::kVisibilityChanged:
        dock->OnWidgetChanged(*widget);
        break;
    default:
        break;
    }
}

void ZFWidgetDock::OnWidgetOpened(const ZRK::SmartPtr<ZFWidget>& widget) {
    auto item = GetItem(widget);
    if (!item) {
        AddItem(widget);
        return;
    }
    // The item may hold a different object from the engine's, such as one made from the folder, so
    // the process ID has to be copied over.
    item->widget->SetProcessID(widget->GetProcessID());
    Notify(kItemStarted, item);
}

void ZFWidgetDock::OnWidgetClosed(const ZRK::SmartPtr<ZFWidget>& widget) {
    auto item = GetItem(widget);
    if (!item)
        return;
    // Only an item in running-widgets mode without the keep flag disappears. In other cases it
    // stays listed, loses its process ID and is reported as ended rather than removed.
    if (fDisplayMode == kRunningWidgets && !item->keepWhenClosed) {
        RemoveItem(widget);
        return;
    }
    item->widget->SetProcessID(-1);
    Notify(kItemEnded, item);
}

void ZFWidgetDock::OnWidgetChanged(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (auto item = GetItem(widget))
        Notify(kItemVisibilityChanged, item);
}
