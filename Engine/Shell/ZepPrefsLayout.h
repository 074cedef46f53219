// The arithmetic of the preferences dialog: which metrics a dialog uses, where
// each label, control and description of a pane goes, how big the panes, the
// buttons and the window get, and how a pane switch moves them. The toolkit
// measures (text widths, fitted sizes, wrapped heights); everything here is
// plain numbers, so it is the same on every display.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The two sets of metrics: the regular layout, and the compact one for small
// screens or long forms.
struct ZepPrefsMetrics {
    bool compact = false;
    int controlSize = 0; // 0 regular, 2 mini
    double fontA = 10;   // tick labels, descriptions
    double fontB = 12;   // labels, text fields, popups, checkboxes, sliders
    double fontC = 13;   // selector buttons, OK and Cancel
    int spacing = 7;     // gap between rows, top of a pane
    int halfSpacing = 3; // how far a description moves up under its control
    int buttonMinimum = 72;
    int buttonPadding = 10;
    int statusPad = 5;    // a selector's status stops this far from the right edge
    double iconSize = 16; // the file icon of a selector's status
};

ZepPrefsMetrics ZepPrefsMetricsFor(bool compact);

// Compact when the screen is short for the form (visible height at most 624
// with more than seven shown fields) or short for any form (at most 480);
// holding option and shift while the dialog opens swaps the choice.
bool ZepPrefsUseCompactLayout(double visibleHeight, int visibleFields, bool optionAndShift);

// Field types as the form stores them.
enum ZepPrefsFieldType {
    kZepPrefText = 0,
    kZepPrefPopup = 1,
    kZepPrefCheckbox = 2,
    kZepPrefSlider = 3,
    kZepPrefSelector = 4,
    kZepPrefFont = 5,
    kZepPrefColor = 6,
    kZepPrefHotKey = 7,
};

struct ZepPrefsRect {
    double x = 0, y = 0, width = 0, height = 0;
    double Right() const { return x + width; }
    double Bottom() const { return y + height; }
    bool Overlaps(const ZepPrefsRect& other) const;
};

// One shown field of a pane: what the toolkit measured goes in, the frames
// come out (in the pane's coordinates, y growing downward).
struct ZepPrefsRow {
    int type = kZepPrefText;
    // Width of the label's text in font B; negative when the row has no label
    // (checkboxes and selectors carry their title on the control).
    double labelTextWidth = -1;
    // The label's height once wrapped at a width.
    std::function<double(double width)> labelHeightAt;
    double controlWidth = 0, controlHeight = 0; // fitted, after the type's own rules
    double secondWidth = 0, secondHeight = 0;   // a selector's status, a hot key's key popup
    // The description's height once wrapped at a width; empty without one.
    std::function<double(double width)> descriptionHeightAt;

    ZepPrefsRect labelFrame, controlFrame, secondFrame, descriptionFrame;
};

struct ZepPrefsPane {
    std::string name;
    std::vector<ZepPrefsRow> rows;
    double width = 0, height = 0;
};

struct ZepPrefsLayout {
    int labelColumn = 0;
    int widest = 240;
    int contentWidth = 0; // of the view, before the window's margins
};

// Lays out every pane in three passes (labels measured, controls placed,
// labels placed and panes sized). initialWidth is the window's width before
// sizing, of which a label may take a third.
ZepPrefsLayout ZepLayOutPrefsPanes(std::vector<ZepPrefsPane>& panes, const ZepPrefsMetrics& metrics,
                                   double initialWidth);

// Top of the button row under the pane on show.
int ZepPrefsButtonsTop(double paneHeight, const ZepPrefsMetrics& metrics);

// The OK and Cancel buttons from their fitted sizes; OK takes Cancel's size
// when Cancel is wider. Both are placed against the right edge of the
// initial view and the given top, Cancel left of OK.
struct ZepPrefsButtons {
    ZepPrefsRect ok, cancel;
};
ZepPrefsButtons ZepLayOutPrefsButtons(double okFittedWidth, double okFittedHeight,
                                      double cancelFittedWidth, double cancelFittedHeight,
                                      double initialViewWidth, int buttonsTop,
                                      const ZepPrefsMetrics& metrics);

// The window's frame once the content is known: grown by the content's
// difference to the initial frame, then by 15 on every side; the buttons
// shift right with the width.
struct ZepPrefsWindowFrame {
    double x = 0, y = 0, width = 0, height = 0;
};
ZepPrefsWindowFrame ZepSizePrefsWindow(const ZepPrefsWindowFrame& initial,
                                       const ZepPrefsWindowFrame& current, double toolbarHeight,
                                       int contentWidth, int contentHeight,
                                       ZepPrefsButtons& buttons);

// How far the window's bottom (and the buttons) move up when the pane on
// show changes; negative moves them down. The top edge stays.
double ZepPrefsPaneSwitchDelta(double oldPaneHeight, double newPaneHeight);

// A stored hot-key value split into its modifier and key titles: "-" reads as
// "+", the last "+" separates them; without one (or with it first) the
// modifier is "Command" and the key the whole text.
void ZepSplitHotKeyValue(const std::string& value, std::string& modifier, std::string& key);

// The hot-key popups' items, in order.
const std::vector<std::string>& ZepHotKeyModifierTitles();
const std::vector<std::string>& ZepHotKeyKeyTitles();

// A slider's tick count as shown: 1 and negative counts become 2.
int ZepPrefsSliderTicks(int ticks);

// The leading decimal integer of a text after optional white space and sign,
// 0 when there is none.
int ZepPrefsIntegerValue(const std::string& text);
