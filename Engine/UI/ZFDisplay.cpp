/*
 * Keeps window groups at a common level and answers questions about the screens. Display queries
 * go through one replaceable provider, fetched anew by each query, and a ZFDisplay holds only an
 * ID, so its bounds are those the provider reports at the time of the call. Finding a display
 * yields a null pointer when nothing fits.
 */
#include "ZFDisplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZFWindow.h"

// Window groups -----------------------------------------------------------------

ZRK::SmartPtr<ZFWindowGroup> ZFWindowGroup::Create(uint32_t tag) {
    return ZRK::SmartPtr<ZFWindowGroup>(new ZFWindowGroup(tag));
}

ZFWindowGroup::ZFWindowGroup(uint32_t tag)
    : fTag(tag), fLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey)) {
    (void)fActive;
}

ZFWindowGroup::~ZFWindowGroup() {
    // The group holds plain pointers and does not own its windows; clearing the list destroys none
    // of them.
    fWindows.clear();
}

void ZFWindowGroup::SetLevel(int32_t level) {
    if (level == fLevel)
        return;
    fLevel = level;
    // Stays set for the whole walk over the members, and is cleared only after the last of them
    // has its level.
    fApplyingLevel = true;
    // A member's SetLevel never changes the list, but copy it anyway: a window
    // reacting to its level must not invalidate this walk.
    std::vector<ZFWindow*> members = fWindows;
    for (ZFWindow* window : members) {
        if (window)
            window->SetLevel(level);
    }
    fApplyingLevel = false;
}

void ZFWindowGroup::Add(ZFWindow* window) {
    // The window takes the group's level before it joins the list. Nothing checks for a window
    // that is already a member.
    window->SetLevel(fLevel);
    fWindows.push_back(window);
}

void ZFWindowGroup::Remove(ZFWindow* window) {
    auto it = std::find(fWindows.begin(), fWindows.end(), window);
    // Removing a window that is not a member does nothing; of repeated entries only the first
    // goes.
    if (it != fWindows.end())
        fWindows.erase(it);
}

// Display providers -------------------------------------------------------------

bool ZFDisplayProvider::GetDisplaysWithRect(const ZFRect& rect, std::vector<uint32_t>& ids) {
    std::vector<uint32_t> all;
    if (!GetActiveDisplays(all))
        return false;
    // Cleared only once the displays are known, so a failed query leaves the caller's list
    // untouched.
    ids.clear();
    for (uint32_t id : all) {
        ZFRect overlap = ZFIntersectRect(GetBounds(id), rect);
        // Both sides must be positive, so a display that only shares an edge with the rectangle is
        // not listed.
        if (overlap.size.width > 0 && overlap.size.height > 0)
            ids.push_back(id);
    }
    return true;
}

bool ZFFixedDisplayProvider::GetActiveDisplays(std::vector<uint32_t>& ids) {
    ids.clear();
    for (const Display& d : fDisplays)
        ids.push_back(d.id);
    return true;
}

ZFRect ZFFixedDisplayProvider::GetBounds(uint32_t id) {
    for (const Display& d : fDisplays) {
        if (d.id == id)
            return d.bounds;
    }
    // An unknown ID gives an empty rectangle, not an error.
    return ZFRect();
}

namespace {

// A static inside a function is built at first use, so the slot is ready even for callers that run
// during static initialisation.
std::unique_ptr<ZFDisplayProvider>& ProviderSlot() {
    static std::unique_ptr<ZFDisplayProvider> sProvider;
    return sProvider;
}

// A display whose area truncates to 0 is never chosen; areas too large for
// 32 bits stop at the largest value.
uint32_t DisplayArea(const ZFRect& bounds) {
    float area = bounds.size.width * bounds.size.height;
    // Written as a negation so that NaN, which fails every comparison, also counts as no area.
    if (!(area > 0))
        return 0;
    if (area >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(area);
}

} // namespace

// Displays --------------------------------------------------------------------------

void ZFDisplay::SetProvider(std::unique_ptr<ZFDisplayProvider> provider) {
    // The former provider is destroyed here, so pointers obtained earlier from GetProvider must
    // not be used afterwards. Passing null makes the next GetProvider call create the default one
    // again.
    ProviderSlot() = std::move(provider);
}

ZFDisplayProvider* ZFDisplay::GetProvider() {
    auto& slot = ProviderSlot();
    if (!slot)
        slot = ZepCreateGdkDisplayProvider();
    if (slot)
        return slot.get();
    // Until a window system is open there is one display as large as the
    // usual default screen, so placement arithmetic still has a frame; the
    // window system's displays are taken as soon as it is open.
    static ZFFixedDisplayProvider sFallback(
        std::vector<ZFFixedDisplayProvider::Display>{{1, ZFRect(0, 0, 1280, 1024)}},
        ZFRect(0, 0, 1280, 1024), 0.0f);
    return &sFallback;
}

ZRK::SmartPtr<ZFDisplay> ZFDisplay::Create(uint32_t displayID) {
    return ZRK::SmartPtr<ZFDisplay>(new ZFDisplay(displayID));
}

ZRK::SmartPtr<ZFDisplay> ZFDisplay::GetMain() {
    uint32_t id = GetProvider()->GetMainDisplayID();
    // An ID of 0 stands for no display, here and in FindForRect.
    if (id == 0)
        return ZRK::SmartPtr<ZFDisplay>();
    return Create(id);
}

ZFRect ZFDisplay::GetBounds() const {
    return GetProvider()->GetBounds(fDisplayID);
}

ZFRect ZFDisplay::GetVisibleBounds(bool menuBarOnly) const {
    ZFDisplayProvider* provider = GetProvider();
    ZFRect r = GetBounds();
    // The menu bar and the work area are known for the main display only; any other display counts
    // as visible in full.
    if (fDisplayID != provider->GetMainDisplayID())
        return r;
    if (menuBarOnly) {
        float bar = provider->GetMenuBarHeight();
        // The top edge moves down and the height shrinks by the same amount, so the bottom edge
        // stays put: a bar of 24 on a 1280 by 1024 display leaves y 24 and height 1000.
        r.origin.y += bar;
        r.size.height -= bar;
        return r;
    }
    return provider->GetMainWorkArea();
}

// Among the displays the rectangle overlaps, picks the one with the largest area of its own, not
// the one with the largest overlap. A window mostly on a small screen and slightly on a bigger one
// gets the bigger one.
ZRK::SmartPtr<ZFDisplay> ZFDisplay::FindForRect(const ZFRect& rect) {
    ZFDisplayProvider* provider = GetProvider();
    std::vector<uint32_t> ids;
    if (!provider->GetDisplaysWithRect(rect, ids) || ids.empty())
        return ZRK::SmartPtr<ZFDisplay>();
    uint32_t bestArea = 0, bestID = 0;
    for (uint32_t id : ids) {
        uint32_t area = DisplayArea(provider->GetBounds(id));
        // The strict comparison lets the first of equally large displays win and keeps one with
        // area 0 from being chosen.
        if (area > bestArea) {
            bestArea = area;
            bestID = id;
        }
    }
    if (bestID == 0)
        return ZRK::SmartPtr<ZFDisplay>();
    return Create(bestID);
}

ZRK::SmartPtr<ZFDisplay> ZFDisplay::FindByBounds(const ZFRect& rect) {
    ZFDisplayProvider* provider = GetProvider();
    std::vector<uint32_t> ids;
    if (!provider->GetActiveDisplays(ids))
        return ZRK::SmartPtr<ZFDisplay>();
    for (uint32_t id : ids) {
        // The bounds must be exactly equal; a rectangle merely inside a display finds nothing.
        if (provider->GetBounds(id) == rect)
            return Create(id);
    }
    return ZRK::SmartPtr<ZFDisplay>();
}

std::vector<ZRK::SmartPtr<ZFDisplay>> ZFDisplay::GetActiveDisplays() {
    std::vector<ZRK::SmartPtr<ZFDisplay>> displays;
    std::vector<uint32_t> ids;
    // A failed query gives an empty list, which callers cannot tell from having no displays.
    if (!GetProvider()->GetActiveDisplays(ids))
        return displays;
    for (uint32_t id : ids)
        displays.push_back(Create(id));
    return displays;
}

ZFRect ZFDisplay::GetDesktopBounds() {
    ZFDisplayProvider* provider = GetProvider();
    ZFRect bounds;
    std::vector<uint32_t> ids;
    // When the provider cannot list its displays, the result is the rectangle as first
    // constructed.
    if (!provider->GetActiveDisplays(ids))
        return bounds;
    for (uint32_t id : ids)
        ZFUnionRect(bounds, provider->GetBounds(id));
    return bounds;
}
