// Where a window goes: the per-display memory of its frames, restoring and
// fitting them when displays change, named placements and centring.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "ZFDisplay.h"
#include "ZFWindow.h"
#include "ZFWindowPrefs.h"

namespace {

locale_t CLocale() {
    static locale_t sLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return sLocale;
}

// An intersection of zero width or height is no overlap, so both extents have to be positive.
bool Overlaps(const ZFRect& a, const ZFRect& b) {
    ZFRect r = ZFIntersectRect(a, b);
    return r.size.width > 0 && r.size.height > 0;
}

// Shared edges count as inside, so a rectangle is inside itself.
bool Inside(const ZFRect& inner, const ZFRect& outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

// One axis of fitting a frame saved on display A into the usable area V:
// the same distance from the near or the far edge when the frame was within
// the margin of that edge of A, else the same fraction of the extent. The
// margins are measured on A itself, so that a frame saved on a display
// elsewhere on the desktop (one since detached) keeps its place relative to
// its edges.
float FitAxis(float f, float fExtent, float a, float aExtent, float v, float vExtent,
              float margin) {
    // The near edge is tested first and wins when both gaps are within the margin. A frame hanging
    // over that edge has a negative gap, passes the test and keeps its overhang.
    if (f - a <= margin)
        return (f - a) + v;
    // With A from 0 to 1000, a 200 wide frame at 780 leaves a gap of 20. In a V from 0 to 800 it
    // lands at 800 - 20 - 200 = 580.
    if ((a + aExtent) - (f + fExtent) <= margin)
        return (v + vExtent) - ((a + aExtent) - (f + fExtent)) - fExtent;
    // The fraction is that of the frame's origin, not its centre: 300 of 1000 becomes 240 of 800.
    // The caller has to rule out a zero aExtent.
    return std::trunc(((f - a) / aExtent) * vExtent) + v;
}

} // namespace

ZFString ZFRectToText(const ZFRect& rect) {
    // uselocale switches the calling thread only, so other threads keep their locale. The old one
    // must be put back before returning, or this thread's later number formatting would change.
    locale_t old = uselocale(CLocale());
    char text[160];
    snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", static_cast<double>(rect.origin.x),
             static_cast<double>(rect.origin.y), static_cast<double>(rect.size.width),
             static_cast<double>(rect.size.height));
    uselocale(old);
    return ZFString(text);
}

// Anything that starts no number is skipped, so braces, commas and spaces are not checked, and
// text after the fourth number is ignored. rect is written only on success.
bool ZFRectFromText(const ZFString& text, ZFRect& rect) {
    float numbers[4] = {0, 0, 0, 0};
    const char* p = text.c_str();
    int found = 0;
    while (p && *p && found < 4) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            double v = strtod_l(p, &end, CLocale());
            // A lone sign or dot gets past the character test but parses to nothing. It is then
            // stepped over like punctuation, which keeps the loop moving.
            if (end != p) {
                // A value such as 1e999 or -inf parses to infinity and rejects the whole text.
                if (!std::isfinite(v))
                    return false;
                numbers[found++] = static_cast<float>(v);
                p = end;
                continue;
            }
        }
        ++p;
    }
    if (found < 4)
        return false;
    rect = ZFRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    return true;
}

// Stores the index of the name, ignoring case. An unknown name gives 0, the same as "alert".
// PlaceByPlacement computes row and column from indices 2 to 10, so the order of the table must
// not change.
void ZFWindow::SetPlacement(const ZFString& name) {
    static const char* const kNames[] = {
        "alert",       "center",        "top-left",      "top-center",
        "top-right",   "middle-left",   "middle-center", "middle-right",
        "bottom-left", "bottom-center", "bottom-right",
    };
    std::string lower = name.c_str();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fPlacement = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i) {
        if (lower == kNames[i])
            fPlacement = i;
    }
}

// Indices 0 and 1 centre the window on the given display. The grid placements work from the screen
// the window is already on and do not use the argument.
void ZFWindow::PlaceByPlacement(const ZRK::SmartPtr<ZFDisplay>& display) {
    if (fPlacement < 2 || fPlacement > 10) {
        CenterOnDisplay(display);
        return;
    }
    // The visible part of the window's screen, in top-left coordinates.
    ZFRect screen = fNativeWindow ? fNativeWindow->getScreenFrame() : ZFRect();
    ZRK::SmartPtr<ZFDisplay> d = ZFDisplay::FindForRect(screen);
    if (!d)
        d = ZFDisplay::GetMain();
    ZFRect v = d ? d->GetVisibleBounds(false) : screen;
    float left = std::trunc(v.origin.x);
    float top = std::trunc(v.origin.y);
    // Thirds are whole points: a width of 1000 gives 333, so the right column ends at left + 999.
    float tw = static_cast<float>(static_cast<int32_t>(std::trunc(v.size.width)) / 3);
    float th = static_cast<float>(static_cast<int32_t>(std::trunc(v.size.height)) / 3);
    ZFSize s = GetContentSize();
    // Index 6, "middle-center", gives 4 % 3 = 1 and 4 / 3 = 1, the middle cell. Index 10 gives
    // column 2 and row 2.
    int32_t column = (fPlacement - 2) % 3, row = (fPlacement - 2) / 3;
    // Outer columns keep 20 points from the edge, while the middle one centres in its third: with
    // tw 333 and a width of 300, x is left + 333 + 16.5. Rows follow the same rule.
    float x = column == 0   ? left + 20
              : column == 1 ? left + tw + (tw - s.width) * 0.5f
                            : left + 3 * tw - (s.width + 20);
    float y = row == 0   ? top + 20
              : row == 1 ? top + th + (th - s.height) * 0.5f
                         : top + 3 * th - (s.height + 20);
    SetTopLeft(x, y);
}

// A null display means the main one, and without that the window stays put. A third of the spare
// height goes above the window: 900 high with a 300 high window leaves 200 above and 400 below.
void ZFWindow::CenterOnDisplay(const ZRK::SmartPtr<ZFDisplay>& display) {
    ZRK::SmartPtr<ZFDisplay> d = display ? display : ZFDisplay::GetMain();
    if (!d)
        return;
    ZFRect area = d->GetVisibleBounds(false);
    ZFSize s = GetContentSize();
    SetTopLeft(std::floor((area.size.width - s.width) * 0.5f + area.origin.x),
               std::floor((area.size.height - s.height) / 3.0f + area.origin.y));
}

// Keeps one entry per display, recognised by equal bounds, with the latest at the back.
// RestoreSavedGeometry relies on that order to find the display last used.
void ZFWindow::RememberPositionOnDisplay() {
    if (!ShouldRememberPosition())
        return;
    ZFRect frame = GetFrame();
    ZRK::SmartPtr<ZFDisplay> display = ZFDisplay::FindForRect(frame);
    if (!display)
        return;
    ZFRect bounds = display->GetBounds();
    auto same = std::find_if(fPositions.begin(), fPositions.end(),
                             [&](const DisplayEntry& e) { return e.bounds == bounds; });
    // Erasing and appending, rather than updating in place, is what moves this display to the
    // back.
    if (same != fPositions.end())
        fPositions.erase(same);
    fPositions.push_back({bounds, frame});
}

// Only the origin of the given frame is applied; the window keeps its current size, and that size
// is what gets tested for visibility.
bool ZFWindow::MoveToIfVisible(const ZFRect& frame) {
    ZRK::SmartPtr<ZFDisplay> display = ZFDisplay::FindForRect(frame);
    if (!display)
        return false;
    ZFRect r(frame.origin.x, frame.origin.y, static_cast<float>(GetWidth()),
             static_cast<float>(GetHeight()));
    ZFRect area = display->GetVisibleBounds(false);
    // The inset means that a strip of 4 points or less at the edge of the usable area does not
    // count as visible.
    ZFRect inset(area.origin.x + 4, area.origin.y + 4, area.size.width - 8, area.size.height - 8);
    if (!Overlaps(r, inset))
        return false;
    SetTopLeft(frame.origin.x, frame.origin.y);
    return true;
}

// True means the saved geometry settled the matter; false leaves the choice to DisplayChanged. A
// position remembered for this very display comes first, then the latest one fitted from its own
// display.
bool ZFWindow::RestoreSavedGeometry(const ZRK::SmartPtr<ZFDisplay>& given) {
    if (fPositions.empty()) {
        // Until a position has been remembered, the geometries are consulted instead. They are
        // keyed by the bounds of the whole desktop, not of one display.
        ZFRect desktop = ZFDisplay::GetDesktopBounds();
        auto it = std::find_if(fGeometries.begin(), fGeometries.end(),
                               [&](const DisplayEntry& e) { return e.bounds == desktop; });
        if (it == fGeometries.end())
            return false;
        // The frame is copied out first, since erasing the entry invalidates the iterator. Each
        // geometry is used once.
        ZFRect frame = it->frame;
        fGeometries.erase(it);
        if (MoveToIfVisible(frame))
            RememberPositionOnDisplay();
        return true;
    }
    // The display the window was last remembered on: where the user left it.
    DisplayEntry entry = fPositions.back();
    ZRK::SmartPtr<ZFDisplay> display = given;
    if (!display)
        display = ZFDisplay::FindByBounds(entry.bounds);
    if (!display)
        display = ZFDisplay::GetMain();
    if (!display)
        return false;
    ZFRect d = display->GetBounds();
    auto here = std::find_if(fPositions.begin(), fPositions.end(),
                             [&](const DisplayEntry& e) { return e.bounds == d; });
    // If the frame remembered here is no longer visible, the code goes on to fit the latest entry.
    if (here != fPositions.end() && MoveToIfVisible(here->frame))
        return true;

    ZFRect f = entry.frame, a = entry.bounds;
    ZFRect v = display->GetVisibleBounds(false);
    ZFRect inner(v.origin.x + 30, v.origin.y + 30, v.size.width - 60, v.size.height - 60);
    // Only the size is tested, by placing it at the corner of the inner area: a usable width of
    // 800 takes frames up to 740 wide.
    if (!Inside(ZFRect(inner.origin, f.size), inner))
        return false;
    // FitAxis divides by these extents.
    if (a.size.width <= 0 || a.size.height <= 0)
        return false;
    float x =
        FitAxis(f.origin.x, f.size.width, a.origin.x, a.size.width, v.origin.x, v.size.width, 30);
    float y = FitAxis(f.origin.y, f.size.height, a.origin.y, a.size.height, v.origin.y,
                      v.size.height, 30);
    // Unlike MoveToIfVisible, this brings back the saved size as well as the position.
    SetFrame(ZFRect(x, y, f.size.width, f.size.height));
    return true;
}

void ZFWindow::DisplayChanged(const ZRK::SmartPtr<ZFDisplay>& display) {
    if (RestoreSavedGeometry(display))
        return;
    // With both offsets explicit the window is centred at once. If either is automatic, the
    // position is only marked stale and a redraw requested.
    if (!fAutoHOffset && !fAutoVOffset) {
        CenterOnDisplay(display);
        return;
    }
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::ScreenChanged() {
    // The lookup may find no display; RestoreSavedGeometry and CenterOnDisplay both take null and
    // choose one themselves.
    ZRK::SmartPtr<ZFDisplay> display = ZFDisplay::FindForRect(GetFrame());
    Update();
    DisplayChanged(display);
}

void ZFWindow::SyncOffsetsFromFrame() {
    ZFRect frame = GetFrame();
    ZFSize s = GetContentSize();
    // The offset is measured to the point the alignment names: near edge, middle or far edge. For
    // origin 100 and extent 301 that gives 100, 250 or 401. Another alignment value leaves the
    // offset as it was.
    auto place = [](int32_t align, float origin, float extent, int32_t& offset) {
        switch (align) {
        case 0:
            offset = static_cast<int32_t>(std::trunc(origin));
            break;
        case 1:
            offset = static_cast<int32_t>(std::trunc(origin)) +
                     static_cast<int32_t>(std::trunc(extent * 0.5f));
            break;
        case 2:
            offset = static_cast<int32_t>(std::trunc(origin + extent));
            break;
        default:
            break;
        }
    };
    if (!fAutoHOffset)
        place(fHAlign, frame.origin.x, s.width, fHOffset);
    if (!fAutoVOffset)
        place(fVAlign, frame.origin.y, s.height, fVOffset);
    RememberPositionOnDisplay();
}
