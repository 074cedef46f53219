// The platform-neutral description of a native menu: what the context and
// pop-up menus hold, entry by entry, before the GTK layer makes widgets of
// it. Keeping the building rules here lets them run without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFGeometry.h"
#include "ZFMenuItem.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

class ZFEvent;

// Entries that come from views and scripts carry this tag so that the next
// opening of the menu can take them all out again.
constexpr int32_t kZepDynamicMenuTag = 999;

struct ZepMenuEntry {
    enum Kind { kItem, kSeparator, kSubmenu };
    // What choosing the entry does.
    enum Action { kNoAction, kMenuItem, kAbout, kPreferences, kSnapshot, kHide, kClose };

    Kind kind = kItem;
    Action action = kNoAction;
    ZFString title;
    bool enabled = true;
    bool checked = false;
    int32_t tag = 0;
    ZRK::SmartPtr<ZFMenuItem> item; // for kMenuItem
    ZFString iconPath;              // the widget package whose icon the entry shows
    std::vector<ZepMenuEntry> submenu;
};
using ZepMenuEntries = std::vector<ZepMenuEntry>;

// One native menu from a list of menu items: each item is updated first;
// items with children become submenus (checked and enabled states do not
// apply to them), "-" and "(-" become separators, items without a title are
// left out.
ZepMenuEntries ZepDescribeMenuItems(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items);

// What the context menu of a widget window needs from the widget runtime and
// the application shell. The runtime issues supply the real one; tests use
// doubles.
class ZepWidgetServices {
public:
    virtual ~ZepWidgetServices() = default;

    // False for windows that belong to no widget: their context press shows
    // nothing.
    virtual bool HasWidgetContext() = 0;
    // The engine process builds no context menus.
    virtual bool IsController() = 0;
    virtual bool IsInHeadsUpMode() = 0;
    virtual ZFString GetLocalizedString(const ZFString& key) = 0;
    virtual bool HasAboutBox() = 0;
    virtual ZFString GetMainWindowTitle() = 0;
    virtual int32_t CountVisiblePreferenceFields() = 0;
    virtual ZFString GetBundleName() = 0;
    virtual bool GetBoolDefault(const ZFString& key) = 0;

    // Runs a handler of the window's script object (no global fallback);
    // false when there is no script object.
    virtual bool RunWindowHandler(const char* name) = 0;
    virtual bool RunKeyHandler(const char* name, const ZFEvent& event) = 0;
    // The script window object's "contextMenuItems".
    virtual std::vector<ZRK::SmartPtr<ZFMenuItem>> GetWindowContextMenuItems() = 0;

    virtual void ShowAboutBox() = 0;
    virtual void CloseAboutBox() = 0;
    virtual void ShowWidgetPreferences() = 0;
    virtual void HideWidget() = 0;
    virtual void Terminate() = 0;
};

// The hidden snapshot default's key: the bundle name without its last four
// characters, followed by "ous". Empty when the name is too short.
ZFString ZepSnapshotDefaultKey(const ZFString& bundleName);

// The fixed items of a widget's context menu; empty in the engine process.
ZepMenuEntries ZepDescribeWidgetMenu(ZepWidgetServices& services);

// Takes out every entry tagged 999 and inserts the given items (views'
// first, then the script window's), tagged 999 with a separator of their
// own, just above "Hide Widget" (in heads-up mode, above "Close Widget").
void ZepInsertDynamicMenuItems(ZepMenuEntries& menu, ZepWidgetServices& services,
                               const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items);

// Dragging a window by its background: the new window origin for a pointer
// at `mouse` that keeps `mouseDelta` between the pointer and the window
// origin. When the window would no longer meet `windowScreenArea` (the work
// area of its own screen), it is clamped against the screen under the
// pointer so that an edge stays inside that screen's work area inset by 5
// points; the first screen's limit reaches down to the bottom of its frame.
// All rectangles top-left.
struct ZepScreenArea {
    ZFRect frame;
    ZFRect workArea;
};
ZFPoint ZepClampDragOrigin(const ZFPoint& mouse, const ZFPoint& mouseDelta, const ZFSize& size,
                           const ZFRect& windowScreenArea,
                           const std::vector<ZepScreenArea>& screens);

// How an engine window level shows on the desktop.
struct ZepLevelState {
    bool keepBelow = false;
    bool keepAbove = false;
    bool skipTaskbar = false; // also leaves the pager
    bool raise = false;       // the reveal levels: above everything
};
ZepLevelState ZepLevelStateFor(int32_t level);
// Levels asked for while the reveal-all mode is on: 92 or less is raised by 93.
int32_t ZepHeadsUpLevel(int32_t level, bool headsUp);

// Script window level codes: 1 desktop, 2 below, 3 normal, 4 topmost.
int32_t ZepLevelForLevelCode(int32_t code);

// Wheel deltas reach the window truncated toward zero, as 16-bit values.
int16_t ZepWheelDelta(double delta);

// The entries of a dropped text/uri-list, comments and blank lines left
// out. Bytes a sender left unescaped (anything outside printable ASCII) are
// escaped, so that every entry is a whole URI that names the same file.
std::vector<ZFString> ZepURIsFromList(const char* list);

// Fills the process's drag data from what a drop offers, in the order file
// names, URLs, text. A uri-list whose entries are all files of this machine
// (no host, "localhost" or this host's name) with names that can be told as
// UTF-8 gives file names; otherwise its first entry is a URL.
void ZepFillDragData(const std::vector<ZFString>& uris, const ZFString* text);
