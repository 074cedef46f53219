// The preferences dialog's geometry as plain numbers: the layout choice, the
// three passes over measured rows, the buttons, the window and pane switches.
#include <gtest/gtest.h>

#include "ZepPrefsLayout.h"

namespace {

// Builds a measured row without any toolkit. The height callbacks ignore the width they are given,
// so wrapping at another width never changes a height here. A description height of 0 leaves
// descriptionHeightAt unset, which is how a row says it has no description; a labelWidth of -1
// marks a row without a label.
ZepPrefsRow Row(int type, double labelWidth, double labelHeight, double w, double h,
                double secondW = 0, double secondH = 0, double descriptionHeight = 0) {
    ZepPrefsRow row;
    row.type = type;
    row.labelTextWidth = labelWidth;
    row.labelHeightAt = [labelHeight](double) { return labelHeight; };
    row.controlWidth = w;
    row.controlHeight = h;
    row.secondWidth = secondW;
    row.secondHeight = secondH;
    if (descriptionHeight > 0)
        row.descriptionHeightAt = [descriptionHeight](double) { return descriptionHeight; };
    return row;
}

} // namespace

TEST(PrefsLayoutTest, TheLayoutFollowsTheScreenAndTheFieldCountAndTheKeysSwapIt) {
    // The cases sit on both sides of each limit. At 600 points 8 fields turn compact and 7 do not;
    // 624 is still short enough for that, while 625 stays regular even with 30 fields. At 480 a
    // single field is enough. Holding the keys inverts whatever the size alone would choose.
    struct Case {
        double height;
        int fields;
        bool keys;
        bool compact;
    } cases[] = {
        {600, 8, false, true}, {600, 7, false, false}, {600, 8, true, false},
        {600, 7, true, true},  {624, 8, false, true},  {625, 30, false, false},
        {480, 1, false, true}, {481, 7, false, false}, {1024, 3, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZepPrefsUseCompactLayout(c.height, c.fields, c.keys), c.compact)
            << c.height << " " << c.fields << " " << c.keys;
    ZepPrefsMetrics regular = ZepPrefsMetricsFor(false), compact = ZepPrefsMetricsFor(true);
    EXPECT_EQ(regular.spacing, 7);
    // Half of 7 is cut to a whole point, 3, so two halves do not add up to the full spacing.
    EXPECT_EQ(regular.halfSpacing, 3);
    EXPECT_EQ(regular.fontB, 12);
    EXPECT_EQ(compact.spacing, 4);
    EXPECT_EQ(compact.halfSpacing, 2);
    EXPECT_EQ(compact.fontA, 8);
    EXPECT_EQ(compact.fontC, 9);
    EXPECT_EQ(compact.controlSize, 2);
}

TEST(PrefsLayoutTest, ThreePassesPlaceLabelsControlsAndDescriptions) {
    std::vector<ZepPrefsPane> panes(2);
    // A text field with a description, a popup, a checkbox (no label).
    panes[0].rows.push_back(Row(kZepPrefText, 60, 15, 250, 22, 0, 0, 26));
    panes[0].rows.push_back(Row(kZepPrefPopup, 40, 15, 120, 26));
    panes[0].rows.push_back(Row(kZepPrefCheckbox, -1, 0, 90, 18));
    // A long label, wrapped at a third of the window; a selector; a hot key.
    panes[1].rows.push_back(Row(kZepPrefSlider, 400, 45, 250, 25));
    panes[1].rows.push_back(Row(kZepPrefSelector, -1, 0, 80, 30, 120, 16));
    panes[1].rows.push_back(Row(kZepPrefHotKey, 50, 15, 140, 26, 90, 26));
    ZepPrefsMetrics m = ZepPrefsMetricsFor(false);
    ZepPrefsLayout layout = ZepLayOutPrefsPanes(panes, m, 500);

    // The widest label is cut to a third of 500: 166, so the column is 181.
    EXPECT_EQ(layout.labelColumn, 181);
    // 500 / 3 is 166.67, cut to 166; the column adds 15 to that. A label that fits gets its text
    // width plus 11, as in 60 + 11 = 71.
    EXPECT_EQ(panes[1].rows[0].labelFrame.width, 166);
    EXPECT_EQ(panes[0].rows[0].labelFrame.width, 71);
    EXPECT_EQ(layout.widest, 280); // twice the hot key's modifier popup

    // The passes write their frames into the rows they were given, so the results are read back
    // from panes.
    const ZepPrefsRow& text = panes[0].rows[0];
    EXPECT_EQ(text.controlFrame.x, 187);
    EXPECT_EQ(text.controlFrame.y, 0);
    // Under the text field (22 + 7), raised by H less 2; wraps at the widest
    // control so far (250).
    EXPECT_EQ(text.descriptionFrame.x, 182);
    // With H = 3 the rise is 3 - 2 = 1, so 29 becomes 28.
    EXPECT_EQ(text.descriptionFrame.y, 28);
    EXPECT_EQ(text.descriptionFrame.width, 250);
    // Right-aligned at column + 4, centred on the control, one point lower
    // for a text field.
    EXPECT_EQ(text.labelFrame.x, 181 - 71 + 4);
    EXPECT_EQ(text.labelFrame.y, 4);

    const ZepPrefsRow& popup = panes[0].rows[1];
    EXPECT_EQ(popup.controlFrame.x, 183);
    EXPECT_EQ(popup.controlFrame.y, 29 + 26 + 7);
    // (26 - 15) / 2 is 5.5, cut to 5, and a popup's label then sits one point higher: 62 + 5 - 1 =
    // 66.
    EXPECT_EQ(popup.labelFrame.y, 62 + 5 - 1);
    EXPECT_EQ(panes[0].rows[2].controlFrame.x, 185);
    EXPECT_EQ(panes[0].rows[2].controlFrame.y, 62 + 33);
    EXPECT_EQ(panes[0].height, 95 + 18 + 7);

    const ZepPrefsRow& slider = panes[1].rows[0];
    // A label taller than its control starts above the row.
    EXPECT_EQ(slider.labelFrame.y, -10);
    const ZepPrefsRow& selector = panes[1].rows[1];
    EXPECT_EQ(selector.controlFrame.x, 183);
    EXPECT_EQ(selector.controlFrame.y, 32);
    EXPECT_EQ(selector.secondFrame.x, 183 + 80);
    // The second control is centred, (30 - 16) / 2 = 7, and then lowered by 2.
    EXPECT_EQ(selector.secondFrame.y, 32 + 9);
    const ZepPrefsRow& hotKey = panes[1].rows[2];
    EXPECT_EQ(hotKey.controlFrame.y, 62); // no spacing after a selector
    EXPECT_EQ(hotKey.controlFrame.x, 185);
    EXPECT_EQ(hotKey.secondFrame.x, 181 + 140 + 6);
    EXPECT_EQ(panes[1].height, 62 + 26 + 7);

    // Every pane has the same width; nothing overlaps.
    EXPECT_EQ(panes[0].width, 280 + 181 + 6);
    EXPECT_EQ(panes[1].width, panes[0].width);
    EXPECT_EQ(layout.contentWidth, 280 + 181 + 4);
    // The selector ends at y = 62, exactly where the hot key begins, so Overlaps has to treat a
    // shared edge as no overlap. Labels, second controls and descriptions are not compared.
    for (const ZepPrefsPane& pane : panes)
        for (size_t i = 0; i < pane.rows.size(); ++i)
            for (size_t j = i + 1; j < pane.rows.size(); ++j)
                EXPECT_FALSE(pane.rows[i].controlFrame.Overlaps(pane.rows[j].controlFrame));
}

TEST(PrefsLayoutTest, TheCompactLayoutUsesItsSpacingAndTheSelectorStatusSitsHigher) {
    std::vector<ZepPrefsPane> panes(1);
    panes[0].rows.push_back(Row(kZepPrefSelector, -1, 0, 40, 20, 60, 12, 10));
    panes[0].rows.push_back(Row(kZepPrefColor, 30, 11, 35, 18));
    ZepPrefsLayout layout = ZepLayOutPrefsPanes(panes, ZepPrefsMetricsFor(true), 500);
    // 30 + 11 for the label, plus the same 15 as in the regular layout.
    EXPECT_EQ(layout.labelColumn, 56);
    const ZepPrefsRow& selector = panes[0].rows[0];
    // Centring gives (20 - 12) / 2 = 4; the compact layout raises the status by 1, where the
    // regular one lowers it by 2.
    EXPECT_EQ(selector.secondFrame.y, 3);
    EXPECT_EQ(selector.descriptionFrame.y, 20 - 2);
    // The description is drawn from 18, but the next row is counted from the selector's bottom
    // edge at 20: 20 + 10 + 4 = 34.
    EXPECT_EQ(panes[0].rows[1].controlFrame.y, 20 + 10 + 4);
    EXPECT_EQ(panes[0].height, 34 + 18 + 4);
}

TEST(PrefsLayoutTest, ButtonsWindowAndPaneSwitchesFollowTheContent) {
    ZepPrefsMetrics m = ZepPrefsMetricsFor(false);
    // 10 + 7 would be 17, so short content is held at a floor of 29. Above it the fraction is
    // dropped: 120.6 + 7 gives 127.
    EXPECT_EQ(ZepPrefsButtonsTop(10, m), 29);
    EXPECT_EQ(ZepPrefsButtonsTop(120.6, m), 127);

    // A narrow OK gets the minimum; a wider Cancel gives OK its size.
    ZepPrefsButtons b = ZepLayOutPrefsButtons(30, 20, 80, 21, 500, 127, m);
    // The regular layout pads a button by 10 in width, the compact one further down by 4. The
    // height also follows the taller button: 21 + 6 = 27.
    EXPECT_EQ(b.cancel.width, 90);
    EXPECT_EQ(b.ok.width, 90);
    EXPECT_EQ(b.ok.height, 27);
    EXPECT_EQ(b.ok.x, 500 - 2 - 90);
    EXPECT_EQ(b.cancel.Right(), b.ok.x);
    // A wider OK leaves Cancel alone.
    b = ZepLayOutPrefsButtons(100, 20, 30, 20, 500, 127, ZepPrefsMetricsFor(true));
    EXPECT_EQ(b.ok.width, 104);
    EXPECT_EQ(b.cancel.width, 34);

    b = ZepLayOutPrefsButtons(40, 20, 50, 20, 500, 127, m);
    ZepPrefsWindowFrame initial{0, 0, 500, 500}, current{390, 262, 500, 560};
    ZepPrefsWindowFrame frame = ZepSizePrefsWindow(initial, current, 60, 465, 154, b);
    // The window grows by 15 on each side, so its origin moves back by 15 and both sizes gain 30.
    // The width replaces the initial 500 by the content's 465 and adds the extra 60, giving 555;
    // the height drops by 500 - 154 = 346.
    EXPECT_EQ(frame.x, 375);
    EXPECT_EQ(frame.y, 247);
    EXPECT_EQ(frame.width, 500 - 35 + 60 + 30);
    EXPECT_EQ(frame.height, 560 - 346 + 30);
    // Sizing the window also moves the buttons in b, so they must be laid out before the call and
    // read after it. Both shift together and still touch.
    EXPECT_EQ(b.ok.Right(), 465 + 18);
    EXPECT_EQ(b.cancel.Right(), b.ok.x);

    EXPECT_EQ(ZepPrefsPaneSwitchDelta(120, 60), 60);
    // A pane of height 10 counts as 29, hence 29 - 60 = -31. A height of 0 asks for no change at
    // all, not 29 - 20 = 9.
    EXPECT_EQ(ZepPrefsPaneSwitchDelta(10, 60), -31);
    EXPECT_EQ(ZepPrefsPaneSwitchDelta(0, 20), 0);
}

TEST(PrefsLayoutTest, HotKeyValuesSplitIntoModifierAndKey) {
    // The split is at the last separator, so "Command+Option+Home" keeps both modifiers. A
    // separator in first place has no modifier before it: "+F2" stays whole as the key and gets
    // the default, Command.
    struct Case {
        const char* value;
        const char* modifier;
        const char* key;
    } cases[] = {
        {"Shift-F5", "Shift", "F5"},
        {"F5", "Command", "F5"},
        {"Command+Option+Home", "Command+Option", "Home"},
        {"+F2", "Command", "+F2"},
        {"Hyper+Menu", "Hyper", "Menu"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that an output left unwritten cannot pass with the previous
        // case's value.
        std::string modifier, key;
        ZepSplitHotKeyValue(c.value, modifier, key);
        EXPECT_EQ(modifier, c.modifier) << c.value;
        EXPECT_EQ(key, c.key) << c.value;
    }
    EXPECT_EQ(ZepHotKeyModifierTitles().size(), 10u);
    EXPECT_EQ(ZepHotKeyKeyTitles().size(), 23u);
    EXPECT_EQ(ZepHotKeyKeyTitles().back(), "PageDown");
}

TEST(PrefsLayoutTest, SliderTicksAndIntegerValues) {
    // Two ticks are the least a slider shows, so 1 and negative counts become 2, but 0 stays 0 and
    // means none.
    EXPECT_EQ(ZepPrefsSliderTicks(1), 2);
    EXPECT_EQ(ZepPrefsSliderTicks(-4), 2);
    EXPECT_EQ(ZepPrefsSliderTicks(0), 0);
    EXPECT_EQ(ZepPrefsSliderTicks(5), 5);
    // Leading spaces and a sign are accepted and reading stops at the first other character. Text
    // without a number gives 0, and a value too large for an int is held at its maximum.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"true", 0}, {" 12px", 12}, {"-3", -3},
                 {"+7", 7},   {"", 0},       {"99999999999", 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(ZepPrefsIntegerValue(c.text), c.value) << c.text;
}
