/*
 * Holds the state of one running widget between the description loader and the script objects, and
 * answers lookups on it. The compatibility word comes first, since it decides whether views made
 * without a window are kept at all. Windows, timers and hot keys are filed in name-ordered maps;
 * the first window also becomes the main window, to which AttachUnattachedViews and
 * WireEventHandlers hand views and handlers, so both belong after the windows are added. Clear
 * resets this state for the next widget.
 */
#include "ZepProgram.h"

#include <cstring>
#include <string>

#include "ZepEventTargets.h"
#include "ZepUtils.h"

namespace {

bool IsAsciiLetter(unsigned long c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Host names ignore case in ASCII only, as DNS does: a Unicode folding would
// let a look-alike spelling (a Kelvin sign for "k") pass for an accepted host
// while the request goes to another one.
std::string AsciiLower(const ZFString& text) {
    // Works on a copy, byte by byte; bytes outside 'A' to 'Z' stay as they are, so non-ASCII text
    // has to match exactly.
    std::string bytes(text.c_str(), text.size());
    for (char& c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return bytes;
}

bool EqualsNoCase(const ZFString& a, const char* b) {
    return a.compare(b, ZFString::kCaseInsensitive) == 0;
}

} // namespace

// Bits pile up from one threshold to the next, and none is taken away except the legacy bit at
// 4.0. Starting from kZepCompatLegacy (0x2000), "2.9" leaves 0x2000, "3.1" gives 0x203f and "4.0"
// gives 0x1fff.
uint32_t ZepCompatibilityFor(const ZFString& minimumVersion, uint32_t word) {
    if (minimumVersion.empty())
        return word;
    if (ZepCompareVersionNumbers(minimumVersion, ZFString("3.0")) >= 0)
        word |= kZepCompatTreeOps | kZepCompatNoEntityDecode | kZepCompatNoUnattachedViews |
                kZepCompatViewBehaviour | kZepCompatNoHandlerFiles;
    if (ZepCompareVersionNumbers(minimumVersion, ZFString("3.1")) >= 0)
        word |= kZepCompat31;
    if (ZepCompareVersionNumbers(minimumVersion, ZFString("4.0")) >= 0) {
        word |= kZepCompatOwnZOrder | kZepCompat40 | kZepCompatNoCommentText | kZepCompatStyles |
                kZepCompatAcceptAllCookies | kZepCompatMouseModel | kZepCompatAlwaysComplete;
        word &= ~static_cast<uint32_t>(kZepCompatLegacy);
    }
    return word;
}

// The first character must be an ASCII letter; later ones may also be digits or underscores, so
// "a_1" passes while "1a" and "_a" do not. An empty name passes because the loop never runs.
bool ZepIsValidObjectName(const ZFString& name) {
    bool first = true;
    for (unsigned long c : name) {
        if (c >= 128)
            return false;
        bool ok = IsAsciiLetter(c) || (!first && ((c >= '0' && c <= '9') || c == '_'));
        if (!ok)
            return false;
        first = false;
    }
    return true;
}

ZepProgram::ZepProgram() = default;
ZepProgram::~ZepProgram() = default;

// Each kind counts on its own, so the first text and the first image are "text001" and "image001".
// The width in the formats is a minimum: the 1000th text is "text1000".
ZFString ZepProgram::NextName(NameKind kind, const char* format) {
    ZFString name;
    name.format(format, ++fNameCounters[kind]);
    return name;
}

ZFString ZepProgram::NextTextName() {
    return NextName(kNameText, "text%03d");
}
ZFString ZepProgram::NextTextAreaName() {
    return NextName(kNameTextArea, "textArea%03d");
}
ZFString ZepProgram::NextImageName() {
    return NextName(kNameImage, "image%03d");
}
ZFString ZepProgram::NextFrameName() {
    return NextName(kNameFrame, "frame%03d");
}
ZFString ZepProgram::NextScrollBarName() {
    return NextName(kNameScrollBar, "scrollbar%03d");
}
ZFString ZepProgram::NextPrefName() {
    return NextName(kNamePref, "pref%03d");
}
ZFString ZepProgram::NextPrefGroupName() {
    return NextName(kNamePrefGroup, "prefGroup%03d");
}
ZFString ZepProgram::NextContextMenuItemName() {
    return NextName(kNameContextMenuItem, "contextMenuItem%03d");
}
ZFString ZepProgram::NextTimerName() {
    return NextName(kNameTimer, "timer%03d");
}
ZFString ZepProgram::NextHotKeyName() {
    return NextName(kNameHotKey, "hotKey%03d");
}
ZFString ZepProgram::NextCanvasName() {
    return NextName(kNameCanvas, "canvas%03d");
}
ZFString ZepProgram::NextButtonName() {
    return NextName(kNameButton, "button%03d");
}
ZFString ZepProgram::NextWindowName() {
    return NextName(kNameWindow, "window%03d");
}

// Feeds the current word back in, so a second call with a lower version does not take earlier bits
// away.
void ZepProgram::SetCompatibility(const ZFString& minimumVersion) {
    fCompatibility = ZepCompatibilityFor(minimumVersion, fCompatibility);
}

void ZepProgram::SetDefaultTracking(const ZFString& text) {
    fDefaultTracking = EqualsNoCase(text, "rectangle") ? 0 : 1;
}

void ZepProgram::RegisterObjectName(const ZFString& name) {
    fUsedNames.insert(name);
}

void ZepProgram::UnregisterObjectName(const ZFString& name) {
    fUsedNames.erase(name);
}

bool ZepProgram::IsNameTaken(const ZFString& name, ZFString& error) const {
    if (fUsedNames.find(name) == fUsedNames.end())
        return false;
    error.format("The name '%s' is already used by another object.", name.c_str());
    return true;
}

bool ZepProgram::AddWindow(const ZFString& given, const ZRK::SmartPtr<ZepProgramWindow>& window) {
    // Only a non-null window can fill the main slot, and it does so whenever the slot is empty:
    // once RemoveWindow has taken the main window out, the next one added takes its place.
    if (!fMainWindow && window) {
        fMainWindow = window;
        window->MarkAsMainWindow(given.empty() ? ZFString("!!main!!") : given);
    }
    // An unnamed main window thus goes by two names: "!!main!!" for its saved position, and a
    // generated object name such as "window001".
    ZFString name = given.empty() ? NextWindowName() : given;
    if (window)
        window->SetObjectName(name);

    auto existing = fWindows.find(name);
    if (existing != fWindows.end()) {
        // The window already there steps aside under a free name, so that it
        // is neither overwritten nor released while scripts may still use it.
        ZFString moved = name + ZFString("__");
        // With "clock" and "clock__" both filed, the loop tries "clock__2", then "clock__3", until
        // a name is free.
        for (int n = 2; fWindows.count(moved) != 0; ++n) {
            moved.format("%s__%d", name.c_str(), n);
        }
        // This copy keeps the window alive across the erase, which drops the map's reference and
        // invalidates the iterator.
        ZRK::SmartPtr<ZepProgramWindow> old = existing->second;
        fWindows.erase(existing);
        if (old)
            old->SetObjectName(moved);
        fWindows[moved] = old;
    }
    fWindows[name] = window;
    return true;
}

bool ZepProgram::RemoveWindow(const ZFString& name) {
    if (name.empty())
        return false;
    auto it = fWindows.find(name);
    if (it == fWindows.end())
        return false;
    // The main slot holds a reference of its own, so leaving it set would keep a removed window
    // alive. The test needs the iterator and therefore comes before the erase.
    if (fMainWindow && fMainWindow == it->second)
        fMainWindow = nullptr;
    fWindows.erase(it);
    return true;
}

bool ZepProgram::FindWindow(const ZFString& name, ZRK::SmartPtr<ZepProgramWindow>& window) const {
    auto it = fWindows.find(name);
    if (it == fWindows.end())
        return false;
    window = it->second;
    return true;
}

// Appends in name order; what the vector already holds stays.
void ZepProgram::GetWindows(std::vector<ZRK::SmartPtr<ZepProgramWindow>>& windows) const {
    for (const auto& entry : fWindows)
        windows.push_back(entry.second);
}

ZFString ZepProgram::GetMainWindowTitle() const {
    return fMainWindow ? fMainWindow->GetTitle() : ZFString();
}

void ZepProgram::SetMainWindowVisible(bool visible) {
    if (fMainWindow)
        fMainWindow->SetVisible(visible);
}

// Files the timer under the name it has now; a later rename does not move the entry. When the name
// is already filed, emplace changes nothing and the result is false, unlike AddWindow, which moves
// the older window aside.
bool ZepProgram::AddTimer(const ZRK::SmartPtr<ZepProgramTimer>& timer) {
    if (!timer)
        return false;
    return fTimers.emplace(timer->GetObjectName(), timer).second;
}

bool ZepProgram::AddHotKey(const ZRK::SmartPtr<ZepProgramHotKey>& hotKey) {
    if (!hotKey)
        return false;
    return fHotKeys.emplace(hotKey->GetObjectName(), hotKey).second;
}

bool ZepProgram::RemoveTimer(const ZFString& name) {
    return !name.empty() && fTimers.erase(name) != 0;
}

bool ZepProgram::RemoveHotKey(const ZFString& name) {
    return !name.empty() && fHotKeys.erase(name) != 0;
}

// The map is keyed by object name, not by id, so this has to walk the entries.
ZRK::SmartPtr<ZepProgramTimer> ZepProgram::FindTimerByID(const ZFString& id) const {
    for (const auto& entry : fTimers) {
        if (entry.second && entry.second->GetID().compare(id, ZFString::kCaseInsensitive) == 0)
            return entry.second;
    }
    return nullptr;
}

ZRK::SmartPtr<ZepProgramHotKey> ZepProgram::FindHotKeyByID(const ZFString& id) const {
    for (const auto& entry : fHotKeys) {
        if (entry.second && entry.second->GetID().compare(id, ZFString::kCaseInsensitive) == 0)
            return entry.second;
    }
    return nullptr;
}

ZRK::SmartPtr<ZepProgramHotKey> ZepProgram::FindHotKey(int registrationNumber) const {
    for (const auto& entry : fHotKeys) {
        if (entry.second && entry.second->GetRegistrationNumber() == registrationNumber)
            return entry.second;
    }
    return nullptr;
}

// Pause runs while the map is being walked, so it must not take its timer out of the program,
// which would invalidate the loop's iterator. The same holds for Resume below.
void ZepProgram::PauseTimers() {
    for (const auto& entry : fTimers) {
        if (entry.second)
            entry.second->Pause();
    }
}

void ZepProgram::ResumeTimers() {
    for (const auto& entry : fTimers) {
        if (entry.second)
            entry.second->Resume();
    }
}

void ZepProgram::AddUnattachedView(const ZRK::SmartPtr<ZepProgramView>& view) {
    if (view && !HasCompatibility(kZepCompatNoUnattachedViews))
        fUnattachedViews.push_back(view);
}

void ZepProgram::AttachUnattachedViews() {
    if (HasCompatibility(kZepCompatNoUnattachedViews))
        return;
    // Without a main window the list is still cleared below, and the views are released unplaced.
    // Views already finalised or given a parent in the meantime are passed over.
    if (fMainWindow) {
        for (const auto& view : fUnattachedViews) {
            if (!view->IsFinalized() && !view->HasParentView())
                view->SetWindow(fMainWindow.get());
        }
    }
    fUnattachedViews.clear();
}

// Moves the handlers present at the time of the call; those given to the widget object later stay
// there. It does nothing until both the main window and the widget object are set.
void ZepProgram::WireEventHandlers() {
    if (!fMainWindow || !fWidgetObject)
        return;
    static const char* const kMoved[] = {"onKeyDown", "onKeyUp",      "onMouseDown",
                                         "onMouseUp", "onMouseEnter", "onMouseExit"};
    for (const char* name : kMoved)
        fWidgetObject->MoveHandler(ZFString(name), fMainWindow.get());
}

bool ZepProgram::FindEventHandler(ZepProgramObject* object, const ZFString& name) const {
    if (object && object->HasHandler(name))
        return true;
    return fWidgetObject && fWidgetObject->HasHandler(name);
}

// The lower-cased kind is searched as a substring of the row's kinds, so the table must list kinds
// in lower case. A row that fits the event but not the kind does not end the search. Without a
// match, out is left as it was.
bool ZepProgram::LookupEventTarget(const ZFString& event, const ZFString& kind,
                                   ZFString& out) const {
    ZFString lower = kind;
    lower.to_lower();
    for (const ZepEventTarget& row : kZepEventTargets) {
        if (event.compare(row.event, ZFString::kCaseInsensitive) == 0 &&
            std::strstr(row.kinds, lower.c_str()) != nullptr) {
            out = row.event;
            return true;
        }
    }
    return false;
}

void ZepProgram::AddAllowedAPIHost(const ZFString& host, const ZFString& name) {
    // An empty entry would be a suffix of every request in IsAllowedAPIHost and match those ending
    // in a dot.
    if (!host.empty())
        fAllowedHosts.push_back({host, name});
}

bool ZepProgram::IsAllowedAPIHost(const ZFString& requestHost) const {
    if (requestHost.empty())
        return false;
    const std::string request = AsciiLower(requestHost);
    for (const AllowedHost& entry : fAllowedHosts) {
        // A bare suffix test would let "evilmaker.com" pass for "maker.com".
        const std::string host = AsciiLower(entry.host);
        // For "api.maker.com" (13 characters) and the entry "maker.com" (9), the tail from offset
        // 4 matches and the character at 3 is the dot. The size test comes first so that neither
        // subtraction wraps below zero.
        if (request == host ||
            (request.size() > host.size() &&
             request.compare(request.size() - host.size(), host.size(), host) == 0 &&
             request[request.size() - host.size() - 1] == '.'))
            return true;
    }
    return false;
}

void ZepProgram::Clear() {
    fLoaded = false;
    fRunning = false;
    fDefaultTracking = 1;
    fZOrder = 0;
    fAboutBox = nullptr;
    fWidgetObject = nullptr;
    fTimerInterval = 0;
    // Has to be reset, because SetCompatibility builds on the current word and the last widget's
    // bits would carry over to the next.
    fCompatibility = kZepCompatLegacy;
    fHotKeys.clear();
    fWindows.clear();
    fTimers.clear();
    fUsedNames.clear();
    fAllowedHosts.clear();
    fMainWindow = nullptr;
    for (int& counter : fNameCounters)
        counter = 0;
}
