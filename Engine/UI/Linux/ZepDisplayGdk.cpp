// The displays of the engine are the monitors of the default GDK display.
// GDK gives monitor geometry in the same top-left, y-down coordinates the
// engine uses, so bounds are taken over unchanged. Identifiers are monitor
// index + 1, leaving 0 for "no display"; the primary monitor (or monitor 0
// when none is marked primary) is the main display.
#include <gdk/gdk.h>

#include "ZFDisplay.h"

namespace {

class GdkDisplayProvider : public ZFDisplayProvider {
public:
    explicit GdkDisplayProvider(GdkDisplay* display) : fDisplay(display) {}

    uint32_t GetMainDisplayID() override {
        int count = gdk_display_get_n_monitors(fDisplay);
        if (count <= 0)
            return 0;
        GdkMonitor* primary = gdk_display_get_primary_monitor(fDisplay);
        for (int i = 0; primary && i < count; ++i) {
            if (gdk_display_get_monitor(fDisplay, i) == primary)
                return static_cast<uint32_t>(i + 1);
        }
        return 1;
    }

    bool GetActiveDisplays(std::vector<uint32_t>& ids) override {
        ids.clear();
        int count = gdk_display_get_n_monitors(fDisplay);
        for (int i = 0; i < count; ++i)
            ids.push_back(static_cast<uint32_t>(i + 1));
        return true;
    }

    ZFRect GetBounds(uint32_t id) override {
        GdkRectangle r{};
        if (GdkMonitor* monitor = Monitor(id))
            gdk_monitor_get_geometry(monitor, &r);
        return ZFRect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                      static_cast<float>(r.height));
    }

    ZFRect GetMainWorkArea() override {
        GdkRectangle r{};
        if (GdkMonitor* monitor = Monitor(GetMainDisplayID()))
            gdk_monitor_get_workarea(monitor, &r);
        return ZFRect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                      static_cast<float>(r.height));
    }

    // A top panel plays the menu bar: the gap between the main monitor's top
    // and its work area's.
    float GetMenuBarHeight() override {
        uint32_t main = GetMainDisplayID();
        float gap = GetMainWorkArea().origin.y - GetBounds(main).origin.y;
        return gap > 0 ? gap : 0.0f;
    }

private:
    GdkMonitor* Monitor(uint32_t id) {
        if (id == 0)
            return nullptr;
        return gdk_display_get_monitor(fDisplay, static_cast<int>(id - 1));
    }

    GdkDisplay* fDisplay;
};

} // namespace

std::unique_ptr<ZFDisplayProvider> ZepCreateGdkDisplayProvider() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    return std::make_unique<GdkDisplayProvider>(display);
}
