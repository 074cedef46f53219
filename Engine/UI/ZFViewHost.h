// What a view needs of the objects around it, as interfaces the view
// framework can be built and tested without: the script object that owns a
// view, the window that shows it, and the platform view behind it. The script
// bindings, the windows and the native views implement them.
#pragma once

#include <cstdint>

#include "ZFGeometry.h"
#include "ZFString.h"

class ZFView;

// The compatibility word of a widget selects behaviour by its minimum version.
enum ZFCompatibilityBit : uint32_t {
    kCompatScriptLinks = 0x1,  // script sibling and child links follow the tree
    kCompatRegistration = 0x8, // registration point (0, 0), not legacy (-1, -1)
    kCompatZOrder = 0x40,      // z-order bands and OrderAbove/OrderBelow
    // Set for every widget of minimum version 4.0 or later; this bit is the
    // one for script style objects: they read fresh after a script changed a
    // styled attribute directly.
    kCompatVersion4 = 0x200,
};

// The script object that owns a view. Not owned by the view.
class ZFViewOwner {
public:
    virtual ~ZFViewOwner() = default;
    // The compatibility word of the owner's widget.
    virtual uint32_t GetCompatibilityFlags() const = 0;
    // The widget's default hit-testing mode: 1 by pixel opacity, 0 by rectangle.
    virtual int32_t GetDefaultTrackingMode() const { return 1; }
    virtual ZFString GetOwnerName() const = 0;
    // The owner's view gained or lost a subview, or a subview changed band.
    virtual void SubviewsChanged() {}
    // The view's place among its siblings changed; refresh the sibling links.
    virtual void SiblingLinksChanged() {}
    // The order of the view's children changed; refresh the child links.
    virtual void ChildLinksChanged() {}
};

// The window a view is shown in. Not owned by the view.
class ZFViewWindow {
public:
    virtual ~ZFViewWindow() = default;
    // The view leaves the window: drop every reference to it (hover, focus, press).
    virtual void ForgetView(ZFView* view) = 0;
    // Something in the window must be redrawn. Views call it with the
    // window's dirty-state lock held, so it must take no lock.
    virtual void SetNeedsDisplay() = 0;
    // The window's dirty-state lock, taken before a view's own lock.
    virtual void LockDirtyState() {}
    virtual void UnlockDirtyState() {}
    // Lays out and redraws what is dirty now (forced: everything).
    virtual void UpdateIfNeeded(bool force) { (void)force; }
    // A widget's window gives its widget's compatibility word; other windows false.
    virtual bool GetCompatibilityFlags(uint32_t& flags) const {
        (void)flags;
        return false;
    }
};

// The platform view behind a view (text, text areas, containers). Owned by the view.
class ZFNativeView {
public:
    virtual ~ZFNativeView() = default;
    virtual void SetHidden(bool hidden) = 0;
    virtual void SetToolTip(const ZFString& text) = 0;
    virtual void SetFrame(const ZFRect& frame) { (void)frame; }
};
