/*
 * Carries out what the widget's script and preferences ask of their window, and keeps its place
 * between runs. Handlers and preference values are reached through the host, and most entry points
 * fall back to a default when it is null. Level, lock and opacity follow one pattern: a setter
 * stores the request, then recomputes the effective state from it and the current mode or
 * preference. Saved places pass from the preference store into two lists of display and frame
 * pairs, from there to the window on its first show, and back to the store on saving.
 */
#include "ZFWidgetWindow.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZFDisplay.h"
#include "ZFEvent.h"

namespace {

// Widget windows that are main now; the widget sees one gain of focus when
// the first becomes main and one loss when the last stops.
std::atomic<int32_t> sMainWindows{0};
// Set while a window restores its geometry, so that none nests in another.
bool sRestoring = false;

// One record is two rectangles of four 32-bit edges: the display's bounds, then the window's frame
// at byte 16.
constexpr size_t kRecordSize = 32;

// The bytes keep the machine's own order, and GetInt reads them back the same way.
void PutInt(std::string& out, int32_t v) {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
}

int32_t GetInt(const std::string& in, size_t at) {
    int32_t v;
    std::memcpy(&v, in.data() + at, 4);
    return v;
}

// The negated tests also catch NaN, which fails every comparison and so gives INT32_MIN.
int32_t Trunc(float v) {
    // Saturates rather than overflowing on absurd stored values.
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    // 2147483520 is the largest float below 2^31; the next one up would not fit the cast.
    if (!(v < 2147483520.0f))
        return INT32_MAX;
    return static_cast<int32_t>(std::trunc(v));
}

// Stores edges, not sizes, in the order top, left, bottom, right: a 300 by 200 rectangle at x 10,
// y 20 becomes 20, 10, 220, 310. ReadRect depends on this order.
void PutRect(std::string& out, const ZFRect& r) {
    PutInt(out, Trunc(r.origin.y));
    PutInt(out, Trunc(r.origin.x));
    PutInt(out, Trunc(r.origin.y + r.size.height));
    PutInt(out, Trunc(r.origin.x + r.size.width));
}

ZFRect ReadRect(const std::string& in, size_t at) {
    // Widened to 64 bits so that right - left cannot overflow when the stored edges are extreme.
    int64_t top = GetInt(in, at), left = GetInt(in, at + 4);
    int64_t bottom = GetInt(in, at + 8), right = GetInt(in, at + 12);
    return ZFRect(static_cast<float>(left), static_cast<float>(top),
                  static_cast<float>(right - left), static_cast<float>(bottom - top));
}

} // namespace

ZFWidgetWindow* ZFWidgetWindow::Create(ZFWidgetWindowHost* host) {
    auto* window = new ZFWidgetWindow(host);
    window->CreateNativeWindow();
    return window;
}

ZFWidgetWindow::~ZFWidgetWindow() {
    // A window closed while main no longer counts; its handlers do not run.
    if (fIsMain)
        --sMainWindows;
}

int32_t ZFWidgetWindow::GetMainWindowCount() {
    return sMainWindows.load();
}

// False means either that no handler ran or that the handler itself returned false; callers cannot
// tell the two apart.
bool ZFWidgetWindow::RunHandler(const char* name, ZFEvent* event, bool flag) {
    if (!fHost || !fHost->HasWindowHandler(name))
        return false;
    return fHost->RunWindowHandler(name, event, flag);
}

bool ZFWidgetWindow::GetCompatibilityFlags(uint32_t& flags) const {
    if (!fHost)
        return false;
    flags = fHost->GetCompatibilityFlags();
    return true;
}

// Level, lock and opacity ------------------------------------------------------------

int32_t ZFWidgetWindow::SetWindowLevel(int32_t code) {
    // Code 0 stands for the normal level, so on a new window it equals the stored 3 and nothing
    // changes. Other unknown codes are stored as given, and ApplyLevel treats them as normal.
    if (code == 0)
        code = kLevelNormal;
    if (code == fLevelCode)
        return fLevelCode;
    fLevelCode = code;
    if (!fInHeadsUpMode)
        SetNeedsDisplay();
    ApplyLevel();
    return fLevelCode;
}

void ZFWidgetWindow::ApplyLevel() {
    if (fInHeadsUpMode) {
        // The calls name the ZFWindow version because the override here would record the value as
        // the script's request. The desktop level's click-through would then stick after the
        // window left that level.
        ZFWindow::SetClickThrough(false);
        return;
    }
    // Click-through the script asked for ("floating" levels) outlasts level
    // changes; the desktop level adds its own.
    switch (fLevelCode) {
    case kLevelDesktop:
        SetLevel(ZepWindowLevelForKey(kZepDesktopIconWindowLevelKey) - 1);
        ZFWindow::SetClickThrough(true);
        break;
    case kLevelBelow:
        SetLevel(ZepWindowLevelForKey(kZepBackstopMenuLevelKey));
        ZFWindow::SetClickThrough(fClickThroughRequested);
        break;
    case kLevelTop:
        SetLevel(ZepWindowLevelForKey(kZepFloatingWindowLevelKey));
        ZFWindow::SetClickThrough(fClickThroughRequested);
        break;
    default:
        SetLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey));
        ZFWindow::SetClickThrough(fClickThroughRequested);
        break;
    }
}

void ZFWidgetWindow::SetInHeadsUpMode(bool on) {
    if (on == fInHeadsUpMode)
        return;
    // Set before ApplyLevel, which branches on it. On entry ApplyLevel only turns click-through
    // off, and the last SetLevel decides the level; on leaving it brings back the level for
    // fLevelCode, including a code set during the mode.
    fInHeadsUpMode = on;
    if (on) {
        SetLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey));
        ApplyLevel();
        SetLevel(kHeadsUpLevel);
    } else {
        SetLevel(ZepWindowLevelForKey(kZepFloatingWindowLevelKey));
        ApplyLevel();
    }
}

// A request made in the reveal-all mode is dropped, not kept for later.
void ZFWidgetWindow::SetClickThrough(bool clickThrough) {
    if (fInHeadsUpMode)
        return;
    fClickThroughRequested = clickThrough;
    ZFWindow::SetClickThrough(clickThrough);
}

void ZFWidgetWindow::SetLocked(bool locked) {
    if (locked == fLocked)
        return;
    // While the lock preference is in use this value is only stored; it takes effect once
    // SetUseLockPreference(false) recomputes the state.
    fLocked = locked;
    UpdateDraggable();
}

void ZFWidgetWindow::SetUseLockPreference(bool use) {
    if (use == fUseLockPreference)
        return;
    fUseLockPreference = use;
    UpdateDraggable();
}

// fDraggable is a cached answer, so a changed lock preference shows only after this call.
void ZFWidgetWindow::RefreshLocked() {
    if (fUseLockPreference)
        UpdateDraggable();
}

// With the preference in use, a missing host, a missing field or any value other than the three
// below means unlocked.
bool ZFWidgetWindow::IsLocked() {
    if (!fUseLockPreference)
        return fLocked;
    ZFString value;
    if (!fHost || !fHost->GetPreferenceField("zephyrantineLockWindowPosition", value))
        return false;
    return value == "true" || value == "1" || value == "yes";
}

void ZFWidgetWindow::UpdateDraggable() {
    fDraggable = !IsLocked();
}

void ZFWidgetWindow::SetUseOpacityPreference(bool use) {
    if (use == fUseOpacityPreference)
        return;
    fUseOpacityPreference = use;
    ApplyOpacity();
}

void ZFWidgetWindow::RefreshOpacity() {
    if (fUseOpacityPreference)
        ApplyOpacity();
}

// ApplyOpacity in ZFWindow asks here for the value to show, so the steps of a fade are scaled too.
// With fOpacity 200 and a preference of 128 the result is 200 * 128 / 255, cut to 100. Text that
// is not a number reads as 0, which makes the window fully transparent.
int32_t ZFWidgetWindow::GetOpacity() {
    if (!fUseOpacityPreference)
        return fOpacity;
    int32_t v = 255;
    ZFString value;
    if (fHost && fHost->GetPreferenceField("zephyrantineWindowOpacity", value))
        v = std::atoi(value.c_str());
    return static_cast<int32_t>(std::trunc(static_cast<float>(fOpacity) * (v / 255.0f)));
}

bool ZFWidgetWindow::CanShow() {
    if (!fHost)
        return true;
    if (!fHost->IsScriptWindowVisible())
        return false;
    // The reveal-all mode overrides a hidden widget, but not the script window's own visible flag.
    if (fInHeadsUpMode)
        return true;
    return fHost->IsWidgetVisible();
}

// Focus, mouse and keys ------------------------------------------------------------------

void ZFWidgetWindow::HandleGainFocus() {
    // Tested before the count goes up, so the widget hears of focus ahead of its first window. If
    // a second window becomes main before the first resigns, the count goes 1, 2, 1 and the widget
    // hears nothing. BecameMain and ResignedMain filter repeated reports, which keeps the count
    // balanced.
    if (sMainWindows.load() == 0 && fHost)
        fHost->FireWidgetEvent("onGainFocus");
    ++sMainWindows;
    RunHandler("onGainFocus", nullptr, false);
}

void ZFWidgetWindow::HandleLoseFocus() {
    // The reverse order of gaining focus: the window's handler first, then the widget's event if
    // this was the last main window.
    RunHandler("onLoseFocus", nullptr, false);
    if (--sMainWindows == 0 && fHost)
        fHost->FireWidgetEvent("onLoseFocus");
}

// RouteMouse also asks this on a press with a click count above 1, and if true swallows the press,
// so onMouseDown does not run for it.
bool ZFWidgetWindow::HasMultiClickHandler() {
    return fHost &&
           (fHost->HasWindowHandler("onMultiClick") || fHost->HasWidgetHandler("onMultiClick"));
}

// Reached only when the press has no target view; views get their events through ZFWindow's
// dispatch instead.
bool ZFWidgetWindow::HandleMouseDown(ZFEvent& event) {
    return RunHandler("onMouseDown", &event, true);
}

bool ZFWidgetWindow::HandleMouseUp(ZFEvent& event) {
    return RunHandler("onMouseUp", &event, true);
}

bool ZFWidgetWindow::HandleMultiClick(ZFEvent& event) {
    if (!HasMultiClickHandler())
        return false;
    // The handler's result is ignored: returning true ends the release in RouteMouse, so no
    // onMouseUp follows.
    RunHandler("onMultiClick", &event, true);
    return true;
}

void ZFWidgetWindow::HandleMouseEnter(ZFEvent& event) {
    RunHandler("onMouseEnter", &event, true);
}

void ZFWidgetWindow::HandleMouseExit(ZFEvent& event) {
    RunHandler("onMouseExit", &event, true);
}

void ZFWidgetWindow::HandleKeyDown(ZFEvent& event) {
    RunHandler("onKeyDown", &event, true);
}

void ZFWidgetWindow::HandleTextInput(ZFEvent& event) {
    RunHandler("onTextInput", &event, true);
}

void ZFWidgetWindow::HandleKeyUp(ZFEvent& event) {
    RunHandler("onKeyUp", &event, true);
}

bool ZFWidgetWindow::ControlShiftHeld() {
    return ZFEvent::IsModifierDown(ZFEvent::kControlKey | ZFEvent::kShiftKey);
}

// Saved geometry -----------------------------------------------------------------------------

ZFString ZFWidgetWindow::PositionsKey() const {
    return ZFString((std::string("WindowPositions-") + fName.c_str()).c_str());
}

// Callers check HasStoreKey first, since all unnamed secondary windows would otherwise share the
// key "WindowGeometries-".
ZFString ZFWidgetWindow::GeometriesKey() const {
    if (fIsMainWindow)
        return ZFString("WindowGeometries");
    return ZFString((std::string("WindowGeometries-") + fName.c_str()).c_str());
}

void ZFWidgetWindow::RestorePosition() {
    if (fPositionRestored)
        return;
    if (!ControlShiftHeld() && fHost && fHost->RemembersWindowPosition() && !fName.empty()) {
        LoadGeometry();
        RestoreSavedGeometry(ZRK::SmartPtr<ZFDisplay>());
    }
    // Set even when the restore was skipped, so holding the keys during the first call skips the
    // saved position for this window's whole life.
    fPositionRestored = true;
}

void ZFWidgetWindow::RestoreGeometry() {
    // Every show arrives here, but only the first does the work. A window shown by another's
    // onFirstDisplay handler returns early with its restore still pending, and gets it on a later
    // show.
    if (!fFirstRestorePending || sRestoring)
        return;
    sRestoring = true;
    // The history is checked before "FirstDisplay" is written below, because that mark is part of
    // what HasDisplayHistory looks for.
    ZFWindowPrefs* prefs = fHost ? fHost->GetWindowPrefs() : nullptr;
    if (fHost && !fHost->HasDisplayHistory())
        RunHandler("onFirstDisplay", nullptr, false);
    // The mark goes under the window's own key; an unnamed window that is not
    // the widget's main one has no key of its own and leaves no mark.
    if (prefs && HasStoreKey())
        prefs->SetBool(ZFString("FirstDisplay"), true);

    ZFString position;
    // A launch position wins over a saved one. Offsets of -1, -1 mean that nothing has placed the
    // window yet; any other offsets are left alone.
    if (fHost && fHost->GetLaunchPosition(position)) {
        SetPlacement(position);
        PlaceByPlacement(ZRK::SmartPtr<ZFDisplay>());
    } else if (fHOffset == -1 && fVOffset == -1 &&
               !RestoreSavedGeometry(ZRK::SmartPtr<ZFDisplay>())) {
        // Last resort: centred across, a third of the free height down. A 300 by 180 window on a
        // 1920 by 1080 display at 0, 0 goes to 810, 300.
        if (ZRK::SmartPtr<ZFDisplay> main = ZFDisplay::GetMain()) {
            ZFRect m = main->GetBounds();
            ZFSize s = GetContentSize();
            fHOffset = Trunc((m.size.width - s.width) * 0.5f + m.origin.x);
            fVOffset = Trunc((m.size.height - s.height) / 3.0f + m.origin.y);
            SetTopLeft(static_cast<float>(fHOffset), static_cast<float>(fVOffset));
        }
    }
    sRestoring = false;
    // Cleared before the position is remembered, as ShouldRememberPosition answers false while it
    // is set.
    fFirstRestorePending = false;
    RememberPositionOnDisplay();
}

void ZFWidgetWindow::SaveGeometry() {
    if (!fHost || !fHost->RemembersWindowPosition() || fName.empty())
        return;
    // A window that was never placed has nothing worth saving.
    if (fHOffset == -1 && fVOffset == -1)
        return;
    RememberPositionOnDisplay();
    SaveGeometryPreferences();
}

void ZFWidgetWindow::LoadGeometry() {
    ZFWindowPrefs* prefs = fHost ? fHost->GetWindowPrefs() : nullptr;
    if (!prefs || !HasStoreKey())
        return;
    std::vector<DisplayEntry> geometries;
    ZFWindowPrefs::StringPairs pairs;
    bool haveDictionary = prefs->GetStringPairs(GeometriesKey(), pairs);
    for (const auto& [key, value] : pairs) {
        ZFRect desktop, frame;
        if (!ZFRectFromText(key, desktop) || !ZFRectFromText(value, frame))
            continue;
        // The stored y counts from the display's bottom edge, the one in memory from the top: with
        // height 1080, a stored y of 100 and a frame 200 high give 780. Saving applies the same
        // formula and gets 100 back.
        frame.origin.y = desktop.size.height - (frame.origin.y + frame.size.height);
        geometries.push_back({desktop, frame});
    }
    fGeometries = geometries;

    std::vector<DisplayEntry> positions;
    std::string data;
    bool haveData = !fName.empty() && prefs->GetData(PositionsKey(), data);
    if (haveData) {
        // An incomplete record at the end is ignored: 70 bytes yield two entries.
        for (size_t at = 0; at + kRecordSize <= data.size(); at += kRecordSize)
            positions.push_back({ReadRect(data, at), ReadRect(data, at + 16)});
    }
    // The single "WindowFrame" is consulted only when neither list was stored. It is used without
    // flipping y, and dropped if no display matches it.
    if (!haveDictionary && !haveData) {
        ZFString text;
        ZFRect frame;
        if (prefs->GetString(ZFString("WindowFrame"), text) && ZFRectFromText(text, frame)) {
            if (ZRK::SmartPtr<ZFDisplay> display = ZFDisplay::FindForRect(frame))
                positions.push_back({display->GetBounds(), frame});
        }
    }
    fPositions = positions;
}

void ZFWidgetWindow::SaveGeometryPreferences() {
    RememberPositionOnDisplay();
    ZFWindowPrefs* prefs = fHost ? fHost->GetWindowPrefs() : nullptr;
    if (!prefs || !HasStoreKey())
        return;
    if (fGeometries.empty()) {
        prefs->Remove(GeometriesKey());
    } else {
        ZFWindowPrefs::StringPairs pairs;
        for (const DisplayEntry& e : fGeometries) {
            ZFRect frame = e.frame;
            frame.origin.y = e.bounds.size.height - (frame.origin.y + frame.size.height);
            pairs.emplace_back(ZFRectToText(e.bounds), ZFRectToText(frame));
        }
        prefs->SetStringPairs(GeometriesKey(), pairs);
    }
    // Positions are keyed by name alone, so an unnamed main window stores only its geometries.
    if (fName.empty())
        return;
    if (fPositions.empty()) {
        prefs->Remove(PositionsKey());
        return;
    }
    std::string data;
    for (const DisplayEntry& e : fPositions) {
        PutRect(data, e.bounds);
        PutRect(data, e.frame);
    }
    prefs->SetData(PositionsKey(), data);
}
