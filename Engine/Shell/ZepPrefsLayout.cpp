/*
 * Turns sizes measured by the toolkit into frames for the preferences dialog and converts a few
 * stored field values. The metrics are chosen first and passed to the layout steps.
 * ZepLayOutPrefsPanes fills the rows' frames and the panes' sizes; the button row is then placed
 * from a pane's height, and ZepSizePrefsWindow uses the content size to grow the window and shift
 * those buttons. No state is kept between calls, so the caller must run the steps in that order.
 */
#include "ZepPrefsLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

bool ZepPrefsRect::Overlaps(const ZepPrefsRect& other) const {
    // The comparisons are strict, so rectangles that merely share an edge do not overlap.
    return x < other.Right() && other.x < Right() && y < other.Bottom() && other.y < Bottom();
}

ZepPrefsMetrics ZepPrefsMetricsFor(bool compact) {
    ZepPrefsMetrics m;
    if (!compact)
        return m;
    m.compact = true;
    m.controlSize = 2;
    m.fontA = 8;
    m.fontB = 9;
    m.fontC = 9;
    m.spacing = 4;
    m.halfSpacing = 2;
    m.buttonMinimum = 30;
    m.buttonPadding = 4;
    m.statusPad = 1;
    m.iconSize = 12;
    return m;
}

bool ZepPrefsUseCompactLayout(double visibleHeight, int visibleFields, bool optionAndShift) {
    // At a height of 600, eight fields give the compact layout and seven the regular one; at 480
    // the number of fields no longer matters.
    bool compact = (visibleHeight <= 624 && visibleFields > 7) || visibleHeight <= 480;
    return optionAndShift ? !compact : compact;
}

namespace {

int Whole(double value) {
    return int(std::trunc(value));
}

// How far right of the label column each type's control starts.
int ControlOffset(int type) {
    switch (type) {
    case kZepPrefText:
        return 6;
    case kZepPrefPopup:
    case kZepPrefSelector:
    case kZepPrefFont:
        return 2;
    default:
        return 4;
    }
}

} // namespace

ZepPrefsLayout ZepLayOutPrefsPanes(std::vector<ZepPrefsPane>& panes, const ZepPrefsMetrics& metrics,
                                   double initialWidth) {
    ZepPrefsLayout layout;
    const int S = metrics.spacing;
    const double third = initialWidth / 3;

    // Pass 1: every label of every pane is measured first, so that one label
    // column serves all panes.
    for (ZepPrefsPane& pane : panes) {
        for (ZepPrefsRow& row : pane.rows) {
            // The 11 is added before the cap. With an initial width of 300, a text of 80 gives a
            // label of 91, while one of 120 is cut to 100 and must wrap, making the column at
            // least 115. A row without a label gets width 0.
            double measured = row.labelTextWidth < 0 ? 0 : row.labelTextWidth + 11;
            double width = Whole(third > measured ? measured : third);
            double height = row.labelHeightAt ? row.labelHeightAt(width) : 0;
            row.labelFrame = {0, 0, width, height};
            layout.labelColumn = std::max(layout.labelColumn, Whole(width) + 15);
        }
    }

    // Pass 2: the controls, one row under the other; descriptions wrap at the
    // widest control so far.
    const int column = layout.labelColumn;
    for (ZepPrefsPane& pane : panes) {
        int y = 0;
        for (ZepPrefsRow& row : pane.rows) {
            row.controlFrame = {double(column + ControlOffset(row.type)), double(y),
                                row.controlWidth, row.controlHeight};
            switch (row.type) {
            // The status starts at the control's right edge. No spacing is added below a selector,
            // and pass 3 has to make the same exception.
            case kZepPrefSelector:
                row.secondFrame = {double(column + 2) + row.controlWidth,
                                   double(y + 3 + (metrics.compact ? 0 : 6)), row.secondWidth,
                                   row.secondHeight};
                y += Whole(row.controlHeight);
                layout.widest = std::max(layout.widest, Whole(row.controlWidth + row.secondWidth));
                break;
            // The control starts at column + 4, so the second popup follows it after a gap of
            // about 2.
            case kZepPrefHotKey:
                row.secondFrame = {double(column + Whole(row.controlWidth) + 6), double(y),
                                   row.secondWidth, row.secondHeight};
                y += Whole(row.controlHeight) + S;
                layout.widest = std::max(layout.widest, Whole(2 * row.controlWidth));
                break;
            default:
                y += Whole(row.controlHeight) + S;
                layout.widest = std::max(layout.widest, Whole(row.controlWidth));
                break;
            }
            if (row.descriptionHeightAt) {
                double width = layout.widest;
                double height = row.descriptionHeightAt(width);
                // y already includes the row gap, so the lift pulls the description back up
                // towards its control. With regular metrics and a control 22 high at 0, y is 29
                // and the description starts at 26, or at 28 for text and color.
                int lift = metrics.halfSpacing -
                           ((row.type == kZepPrefText || row.type == kZepPrefColor) ? 2 : 0);
                row.descriptionFrame = {double(column + 1), double(y - lift), width, height};
                y += Whole(height) + S;
            }
        }
    }

    // Pass 3: labels beside their controls, centred on the control's height;
    // then the panes' sizes.
    for (ZepPrefsPane& pane : panes) {
        int y2 = 0;
        for (ZepPrefsRow& row : pane.rows) {
            // A positive value moves the label up. For a control 22 high and a label 17 high the
            // centred offset is 2, which becomes 1 for a popup and 3 for text.
            int adjust = row.type == kZepPrefPopup ? 1 : row.type == kZepPrefText ? -1 : 0;
            row.labelFrame.x = column - row.labelFrame.width + 4;
            row.labelFrame.y =
                std::floor((row.controlHeight - row.labelFrame.height) / 2) + y2 - adjust;
            // Must advance exactly as y does in pass 2, or labels drift away from their controls
            // further down the pane.
            y2 += Whole(row.controlHeight) + (row.type == kZepPrefSelector ? 0 : S);
            if (row.descriptionHeightAt)
                y2 += Whole(row.descriptionFrame.height) + S;
        }
        pane.height = y2;
    }
    // All panes share one width, which is known only after every row has been placed.
    for (ZepPrefsPane& pane : panes)
        pane.width = layout.widest + column + 6;
    layout.contentWidth = layout.widest + column + 4;
    return layout;
}

int ZepPrefsButtonsTop(double paneHeight, const ZepPrefsMetrics& metrics) {
    // A pane 100 high puts the buttons at 107 with regular metrics; an empty pane still puts them
    // at 29.
    return std::max(29, Whole(paneHeight) + metrics.spacing);
}

ZepPrefsButtons ZepLayOutPrefsButtons(double okFittedWidth, double okFittedHeight,
                                      double cancelFittedWidth, double cancelFittedHeight,
                                      double initialViewWidth, int buttonsTop,
                                      const ZepPrefsMetrics& metrics) {
    auto size = [&](double width, double height, ZepPrefsRect& frame) {
        frame.width = std::max(double(metrics.buttonMinimum), width + metrics.buttonPadding);
        frame.height = height + 6;
    };
    ZepPrefsButtons b;
    size(okFittedWidth, okFittedHeight, b.ok);
    size(cancelFittedWidth, cancelFittedHeight, b.cancel);
    if (b.cancel.width > b.ok.width) {
        b.ok.width = b.cancel.width;
        b.ok.height = b.cancel.height;
    }
    // Positions follow from the final widths, so this comes after the widths are evened out. In a
    // view 400 wide with both buttons 90 wide, OK starts at 308 and Cancel at 218.
    b.ok.x = initialViewWidth - 2 - b.ok.width;
    b.cancel.x = b.ok.x - b.cancel.width;
    b.ok.y = b.cancel.y = buttonsTop;
    return b;
}

ZepPrefsWindowFrame ZepSizePrefsWindow(const ZepPrefsWindowFrame& initial,
                                       const ZepPrefsWindowFrame& current, double toolbarHeight,
                                       int contentWidth, int contentHeight,
                                       ZepPrefsButtons& buttons) {
    // Growth is measured against the initial frame but applied to the current one. An initial
    // width of 300 and a content width of 359 move the buttons right by 79; they are changed in
    // place, so a second call would shift them again.
    double dW = contentWidth - initial.width;
    double dH = contentHeight - initial.height;
    ZepPrefsWindowFrame frame = current;
    frame.width = current.width + dW + toolbarHeight;
    frame.height = current.height + dH;
    frame.x -= 15;
    frame.y -= 15;
    frame.width += 30;
    frame.height += 30;
    buttons.ok.x += dW + 20;
    buttons.cancel.x += dW + 20;
    return frame;
}

double ZepPrefsPaneSwitchDelta(double oldPaneHeight, double newPaneHeight) {
    // Panes lower than 29 count as 29: going from 100 to 20 gives 71, from 10 to 20 gives 0.
    return std::max(29.0, oldPaneHeight) - std::max(29.0, newPaneHeight);
}

void ZepSplitHotKeyValue(const std::string& value, std::string& modifier, std::string& key) {
    std::string text = value;
    // "Command-Shift-F5" becomes "Command+Shift" and "F5", while a plain "F5" gets the modifier
    // "Command".
    std::replace(text.begin(), text.end(), '-', '+');
    size_t last = text.rfind('+');
    if (last == std::string::npos || last == 0) {
        modifier = "Command";
        key = text;
        return;
    }
    modifier = text.substr(0, last);
    key = text.substr(last + 1);
}

const std::vector<std::string>& ZepHotKeyModifierTitles() {
    static const std::vector<std::string> titles = {
        "Command",       "Option",          "Shift",        "Control",        "Command+Option",
        "Command+Shift", "Command+Control", "Option+Shift", "Option+Control", "Shift+Control"};
    return titles;
}

const std::vector<std::string>& ZepHotKeyKeyTitles() {
    static const std::vector<std::string> titles = {
        "F1",  "F2",    "F3",   "F4",   "F5",  "F6",     "F7",      "F8",
        "F9",  "F10",   "F11",  "F12",  "F13", "F14",    "F15",     "F16",
        "Tab", "Enter", "Help", "Home", "End", "PageUp", "PageDown"};
    return titles;
}

int ZepPrefsSliderTicks(int ticks) {
    return ticks == 1 || ticks < 0 ? 2 : ticks;
}

int ZepPrefsIntegerValue(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    // Stopping at the first value past the int range keeps long long from overflowing; the clamp
    // below then applies. "99999999999" gives 2147483647, and " -12px" gives -12.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           value < 0x80000000LL)
        value = value * 10 + (text[at++] - '0');
    value = std::min(value, negative ? 0x80000000LL : 0x7fffffffLL);
    return int(negative ? -value : value);
}
