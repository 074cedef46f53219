// Window groups and displays.
//
// ZFWindowGroup: windows that share one window level; setting the group's
// level sets every member's. Members are not owned: a member holds its group.
//
// ZFDisplay: one physical display by identifier. It keeps no state: every
// question goes to the display provider afresh, and two objects for one
// display are distinct (compare displays by their bounds). Rectangles are in
// the engine's top-left screen coordinates. The provider is replaceable, so
// display selection can be tested over made-up monitor layouts; the default
// one reads the monitors of the default GDK display.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZFGeometry.h"
#include "ZRKSmartPtr.h"

class ZFWindow;

class ZFWindowGroup : public ZRK::Retainable {
public:
    static ZRK::SmartPtr<ZFWindowGroup> Create(uint32_t tag);
    ~ZFWindowGroup() override;

    void SetLevel(int32_t level);
    int32_t GetLevel() const { return fLevel; }
    // Sets the window's level to the group's, then appends it.
    void Add(ZFWindow* window);
    // Erases the first entry of the window; its level stays.
    void Remove(ZFWindow* window);
    const std::vector<ZFWindow*>& GetWindows() const { return fWindows; }
    uint32_t GetTag() const { return fTag; }
    bool IsApplyingLevel() const { return fApplyingLevel; }

private:
    explicit ZFWindowGroup(uint32_t tag);

    std::vector<ZFWindow*> fWindows;
    uint32_t fTag;
    bool fActive = true;
    int32_t fLevel;
    bool fApplyingLevel = false;
};

// What the display code asks of the platform. Identifiers are non-zero; 0
// stands for no display.
class ZFDisplayProvider {
public:
    virtual ~ZFDisplayProvider() = default;
    // The main display's identifier; 0 when there is none.
    virtual uint32_t GetMainDisplayID() = 0;
    // The active displays in the platform's order; false on an error.
    virtual bool GetActiveDisplays(std::vector<uint32_t>& ids) = 0;
    // The display's bounds; all zero for an unknown identifier.
    virtual ZFRect GetBounds(uint32_t id) = 0;
    // The part of the main display that windows may use (without panels and
    // the like).
    virtual ZFRect GetMainWorkArea() = 0;
    // The height of the main display's menu bar (a top panel); 0 when none.
    virtual float GetMenuBarHeight() = 0;
    // The displays a rectangle touches, in the platform's order; false on an error.
    virtual bool GetDisplaysWithRect(const ZFRect& rect, std::vector<uint32_t>& ids);
};

// A provider over a fixed list of displays, for tests and for processes
// without a window system. The first display is the main one.
class ZFFixedDisplayProvider : public ZFDisplayProvider {
public:
    struct Display {
        uint32_t id;
        ZFRect bounds;
    };
    ZFFixedDisplayProvider(std::vector<Display> displays, const ZFRect& workArea,
                           float menuBarHeight)
        : fDisplays(std::move(displays)), fWorkArea(workArea), fMenuBarHeight(menuBarHeight) {}

    uint32_t GetMainDisplayID() override { return fDisplays.empty() ? 0 : fDisplays[0].id; }
    bool GetActiveDisplays(std::vector<uint32_t>& ids) override;
    ZFRect GetBounds(uint32_t id) override;
    ZFRect GetMainWorkArea() override { return fWorkArea; }
    float GetMenuBarHeight() override { return fMenuBarHeight; }

private:
    std::vector<Display> fDisplays;
    ZFRect fWorkArea;
    float fMenuBarHeight;
};

// The GDK monitors of the default display (made in Linux/); null when no
// display is open.
std::unique_ptr<ZFDisplayProvider> ZepCreateGdkDisplayProvider();

class ZFDisplay : public ZRK::Retainable {
public:
    // Replaces the provider (null restores the platform's); the display code
    // takes it over.
    static void SetProvider(std::unique_ptr<ZFDisplayProvider> provider);
    static ZFDisplayProvider* GetProvider();

    static ZRK::SmartPtr<ZFDisplay> Create(uint32_t displayID);
    static ZRK::SmartPtr<ZFDisplay> GetMain();
    // Of the displays a rectangle touches, the one of the largest area (the
    // whole display's); the first in the platform's order between equals.
    static ZRK::SmartPtr<ZFDisplay> FindForRect(const ZFRect& rect);
    // The first active display whose bounds equal the rectangle exactly.
    static ZRK::SmartPtr<ZFDisplay> FindByBounds(const ZFRect& rect);
    static std::vector<ZRK::SmartPtr<ZFDisplay>> GetActiveDisplays();
    // The union of the bounds of every active display.
    static ZFRect GetDesktopBounds();

    uint32_t GetDisplayID() const { return fDisplayID; }
    ZFRect GetBounds() const;
    // On the main display, without the menu bar (menuBarOnly) or without
    // every panel; other displays whole.
    ZFRect GetVisibleBounds(bool menuBarOnly) const;

private:
    explicit ZFDisplay(uint32_t displayID) : fDisplayID(displayID) {}

    uint32_t fDisplayID;
};
