/*
 * Shows a form's fields as a preferences dialog and writes the user's choices back into the form
 * when it is confirmed. The window owns the GTK toplevel, its level and the result; the view it
 * creates turns fields into controls, sorts them into one pane per group and lets the layout
 * functions place them. Text, popup, checkbox and slider controls are read when OK is pressed,
 * while file, font, colour and hot key choices wait in fNewValues until then. Fields, controls,
 * waiting values and signal tags all share the field's index in the form. OK and Cancel both set
 * the window's result, which the loop in runModal waits for.
 */
#include "PreferencesWindow.h"

#include "ZFEngine.h"
#include "ZFFormField.h"
#include "ZFLogger.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepAppController.h"
#include "ZepFontFinder.h"
#include "ZepImageIO.h"
#include "ZepForm.h"
#include "ZepLocalizedStrings.h"
#include "ZepModalLoop.h"
#include "ZepShellUtilities.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace {

// These are compared with the group IDs of the form. The general one also names the single pane
// made for a form without groups, so a field of such a form is shown only if its group is this
// name.
const char* const kGeneralGroup = "_generalPrefGroup";
const char* const kSystemGroup = "_systemPrefGroup";
// The width is what the panes and buttons are first laid out for; SizeWindow then works out the
// real window frame from both numbers.
const double kInitialWidth = 500, kInitialHeight = 500;
// In seconds; AnimateTo scales it to microseconds.
const double kResizeTime = 0.15;

// Not an owner. The constructor sets it, so the window made last is the current one, and close
// clears it only while it still points at the closing window.
PreferencesWindow* sCurrent = nullptr;

// Cuts blanks, tabs and line ends off both ends: in "  ab " the first kept index is 2 and the last
// is 3, which gives a length of 2. A text of blanks alone returns early, so the second search is
// sure to find something.
std::string Trimmed(const ZFString& text) {
    std::string s = text.c_str();
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The dialog's three fonts are sizes of the system font, given to a control
// (and everything inside it) through a style class named after the size.
void UseFontSize(GtkWidget* widget, double points) {
    // The style sheet is installed once for the whole screen and stays for the life of the
    // process; later calls only add a class name.
    static GtkCssProvider* provider = nullptr;
    if (!provider) {
        provider = gtk_css_provider_new();
        std::string css;
        // Only these sizes have a rule. Another size still gets its class, but nothing matches it
        // and the font stays as the theme has it. The second selector of a rule reaches the
        // children, such as the label inside a button.
        for (int size : {8, 9, 10, 12, 13}) {
            char rule[96];
            snprintf(rule, sizeof rule, ".zep-pt-%d, .zep-pt-%d * { font-size: %dpt; }\n", size,
                     size, size);
            css += rule;
        }
        // Texts keep 5 pixels free on either side, which their measured
        // widths allow for; a label's box can so reach under the control
        // beside it while its text stays clear.
        css += ".zep-prefs-text { padding: 0 5px; }\n";
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                                  GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    char name[32];
    // The size is cut to a whole number, so 9.5 becomes the class zep-pt-9. The class is added
    // without removing an earlier size class, so a widget should get one size only.
    snprintf(name, sizeof name, "zep-pt-%d", int(points));
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// The natural size counts an earlier size request too, and a hidden widget reports zero. Callers
// therefore show the widget first and measure it before its size is fixed.
void Natural(GtkWidget* widget, double& width, double& height) {
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(widget, &minimum, &natural);
    width = natural.width;
    height = natural.height;
}

// A control is given exactly its frame; the toolkit's own minimum wins where
// it is larger, and the frame then follows it.
void FixSize(GtkWidget* widget, double& width, double& height) {
    // Clears an earlier request, which would otherwise count as part of the minimum. Width and
    // height go in as the wish and come out as what the widget gets: a wish of 53 by 28 with a
    // minimum of 60 by 24 comes back as 60 by 28, and the layout then works with that.
    gtk_widget_set_size_request(widget, -1, -1);
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(widget, &minimum, nullptr);
    width = std::max(width, double(minimum.width));
    height = std::max(height, double(minimum.height));
    gtk_widget_set_size_request(widget, int(std::ceil(width)), int(std::ceil(height)));
}

// An xalign of 0 puts the text at the left and 1 at the right. Lines break between words, and
// inside a word only when it is too long for a line. The label comes back without an owner; the
// container it is put into takes it.
GtkWidget* MakeText(const std::string& text, double points, bool selectable, float xalign) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(label), selectable);
    gtk_label_set_xalign(GTK_LABEL(label), xalign);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    UseFontSize(label, points);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "zep-prefs-text");
    // A hidden widget asks for no room: shown now, so that it can be measured.
    gtk_widget_show(label);
    return label;
}

// The width of the text on one unwrapped line, in the font that the label's style gives it. The
// font class must be on the label before this is called.
double TextWidth(GtkWidget* label, const std::string& text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(label, text.c_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width;
}

// The layout functions call this through the closures kept in each row, trying the width they have
// in mind and getting back the height of the wrapped text.
double HeightAt(GtkWidget* label, double width) {
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height_for_width(label, int(width), &minimum, &natural);
    return natural;
}

// The installed font families with their members, through fontconfig.
struct FontMember {
    // The font name is the PostScript name, else the full name, else the family name. It is what
    // gets stored in the field and compared with the stored value, while the style is only the
    // text of the menu item.
    std::string fontName, style;
};
struct FontFamily {
    std::string name;
    std::vector<FontMember> members;
};

// Collects the fonts by family, sorts each family's members by font name and then the families by
// name without regard to case. MakeFontChooser relies on the member order: the same font listed
// twice sits side by side there and can be skipped.
std::vector<FontFamily> InstalledFontFamilies() {
    std::map<std::string, FontFamily> byName;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, nullptr);
    // An empty pattern matches every font, and the null configuration stands for the current one.
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *family = nullptr, *style = nullptr, *name = nullptr;
        // Index 0 takes the first family name of a font that has several. A font without a family
        // has no place in the menu and is left out.
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style);
        if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch)
            FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &name);
        FontFamily& entry = byName[reinterpret_cast<const char*>(family)];
        entry.name = reinterpret_cast<const char*>(family);
        entry.members.push_back({name ? reinterpret_cast<const char*>(name) : entry.name,
                                 style ? reinterpret_cast<const char*>(style) : "Regular"});
    }
    // The strings read above belong to the set's patterns. They were copied into std::string, so
    // the set can go now and not earlier.
    if (set)
        FcFontSetDestroy(set);
    std::vector<FontFamily> families;
    for (auto& [name, family] : byName) {
        std::sort(family.members.begin(), family.members.end(),
                  [](const FontMember& a, const FontMember& b) { return a.fontName < b.fontName; });
        families.push_back(std::move(family));
    }
    // Names that differ only in case compare as equal here; the stable sort leaves them in the
    // order of the map.
    std::stable_sort(families.begin(), families.end(),
                     [](const FontFamily& a, const FontFamily& b) {
                         return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                     });
    return families;
}

// The installed family that fontconfig draws a family name with (the name
// itself when installed, else its substitute).
std::string InstalledFamilyFor(const std::string& name) {
    // Any failure on the way returns the name as it came in. The two substitution calls have to
    // run before FcFontMatch, since they add the configured aliases and the defaults that the
    // match works from. The name found belongs to the match and is copied before the match is
    // destroyed.
    std::string family = name;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!pattern)
        return family;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* found = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch && found)
            family = reinterpret_cast<const char*>(found);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

} // namespace

// ---- the view's parts

struct PreferencesView::Pane {
    std::string name;
    int order = 0;
    GtkWidget* widget = nullptr; // a fixed-position container
    ZepPrefsPane layout;
    // Runs parallel to layout.rows: entry r is the field whose sizes and frames are in row r.
    // BuildControls adds to both together and relies on this when it places the widgets.
    std::vector<int> fields; // field indexes, row by row
};

// The widgets here are borrowed. The containers they are put into own them, so the pointers hold
// only as long as the pane's widget does.
struct PreferencesView::Control {
    ZFFormField* field = nullptr;
    int type = 0;
    GtkWidget* label = nullptr;
    GtkWidget* main = nullptr;
    GtkWidget* second = nullptr; // a selector's status, a hot key's key popup
    GtkWidget* description = nullptr;
    GtkWidget* fontLabel = nullptr;       // what a font chooser shows
    std::vector<GtkWidget*> styleMenus;   // a font chooser's style submenus
    // One entry for each row of the combo box, separators included, because handleOK looks up the
    // title by the active row's number.
    std::vector<std::string> popupTitles; // a popup's item titles, by index
};

namespace {

// Signal glue: each control carries its field's index as its tag.
struct Tagged {
    // Each connection has its own one. GLib calls FreeTag when the connection goes, which happens
    // at the latest when the widget is destroyed.
    PreferencesView* view;
    int tag;
};

Tagged* Tag(PreferencesView* view, int tag) {
    return new Tagged{view, tag};
}

void FreeTag(gpointer data, GClosure*) {
    delete static_cast<Tagged*>(data);
}

// The handler gets the Tagged pointer as its last argument. The function must be a plain function
// pointer for the cast to G_CALLBACK to work, which is why the callers put a plus sign before
// their lambdas.
template <typename Fn>
void Connect(GtkWidget* widget, const char* signal, PreferencesView* view, int tag, Fn fn) {
    g_signal_connect_data(widget, signal, G_CALLBACK(fn), Tag(view, tag), FreeTag,
                          GConnectFlags(0));
}

// A slider that takes tick-mark values only: a moved value goes to the
// nearest mark.
gboolean SnapToTick(GtkRange* range, GtkScrollType, double value, gpointer) {
    // With a range of 0 to 100 and 5 ticks the step is 25; a value of 40 is 1.6 steps, rounds to 2
    // and becomes 50. The handler is connected only for more than one tick and a range that is not
    // empty, so the step is not zero. Returning TRUE keeps GTK's own handler from setting the
    // unrounded value afterwards.
    GtkAdjustment* a = gtk_range_get_adjustment(range);
    double low = gtk_adjustment_get_lower(a), high = gtk_adjustment_get_upper(a);
    int ticks = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(range), "ticks"));
    double step = (high - low) / (ticks - 1);
    double snapped = low + std::round((value - low) / step) * step;
    gtk_range_set_value(range, std::clamp(snapped, low, high));
    return TRUE;
}

// A popup wider than the dialog allows shows its titles shortened.
void EllipsizeCombo(GtkWidget* combo) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
    for (GList* cell = cells; cell; cell = cell->next)
        if (GTK_IS_CELL_RENDERER_TEXT(cell->data))
            g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    g_list_free(cells);
}

// Column 0 is the text column of a GtkComboBoxText. The two marks tested here must stay the same
// as those in MakeControl, which keeps a separator from being taken as the row of the stored
// value.
gboolean IsSeparatorRow(GtkTreeModel* model, GtkTreeIter* iter, gpointer) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, iter, 0, &text, -1);
    bool separator = text && (g_strcmp0(text, "-") == 0 || g_strcmp0(text, "(-") == 0);
    g_free(text);
    return separator;
}

} // namespace

// The order of the steps matters. BuildControls fills the panes that BuildPanes made and sets the
// metrics that every later step measures with; MakeButtons needs the button position that
// BuildControls leaves behind; and SizeWindow needs the finished buttons and the height of the
// toolbar. The parent's window and box must exist already.
PreferencesView::PreferencesView(PreferencesWindow& parent, ZFWidgetContext* context, ZepForm& form,
                                 ZFLogger* log)
    : fParent(parent), fContext(context), fForm(form), fLog(log) {
    // Holding option and shift as the dialog opens swaps its layout.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint state = keymap ? gdk_keymap_get_modifier_state(keymap) : 0;
    fOptionAndShift = (state & GDK_MOD1_MASK) && (state & GDK_SHIFT_MASK);
    if (fContext)
        fContext->CloseAboutBox();

    fView = gtk_fixed_new();
    gtk_widget_set_name(fView, "PreferencesView");
    BuildPanes();
    gtk_window_set_title(fParent.fWindow, fForm.GetTitle().c_str());
    BuildControls();
    if (fForm.GetFields().empty()) {
        GtkWidget* none =
            MakeText(ZepGetLocalizedString(ZFString("This Widget has no preferences.")).c_str(),
                     fMetrics.fontB, false, 0);
        gtk_fixed_put(GTK_FIXED(fView), none, 0, 0);
    }
    MakeButtons();
    if (!fForm.GetGroups().empty())
        MakeToolbar();
    SizeWindow();
}

// The timer holds a bare pointer to the view, so it has to stop first.
PreferencesView::~PreferencesView() {
    if (fAnimation)
        g_source_remove(fAnimation);
    for (auto& pane : fPanes) {
        if (!pane->widget)
            continue;
        // Only the pane on show sits in the window and is destroyed with it. The others have no
        // parent, so nothing else would destroy them. The unref below gives back the reference
        // taken in BuildPanes in both cases.
        if (!gtk_widget_get_parent(pane->widget))
            gtk_widget_destroy(pane->widget);
        g_object_unref(pane->widget);
    }
    if (fOwnedCancel) {
        gtk_widget_destroy(fCancelButton);
        g_object_unref(fCancelButton);
    }
}

// Makes one pane for each group, sorted by the group's order, with equal orders kept as the form
// lists them. There is at least one pane in the end, which the choice of the current pane and the
// rest of the view depend on.
void PreferencesView::BuildPanes() {
    ZFString last = getLastGroupShown();
    if (fForm.GetGroups().empty()) {
        auto pane = std::make_unique<Pane>();
        pane->name = kGeneralGroup;
        pane->order = 1;
        fPanes.push_back(std::move(pane));
    }
    for (const auto& group : fForm.GetGroups()) {
        auto pane = std::make_unique<Pane>();
        pane->name = group->GetID().c_str();
        pane->order = group->GetOrder();
        fPanes.push_back(std::move(pane));
    }
    std::stable_sort(fPanes.begin(), fPanes.end(),
                     [](const auto& a, const auto& b) { return a->order < b->order; });
    for (auto& pane : fPanes) {
        pane->widget = gtk_fixed_new();
        // The view's own reference keeps a pane alive while it is off the screen; without it,
        // taking the pane out of the view on a switch would destroy it with all its controls.
        g_object_ref_sink(pane->widget);
        gtk_widget_set_name(pane->widget, pane->name.c_str());
        if (!fCurrentPane && pane->name == last.c_str())
            fCurrentPane = pane.get();
    }
    // Reached when no group was remembered, or when the remembered one is not in this form.
    if (!fCurrentPane)
        fCurrentPane = fPanes.front().get();
}

// Without a context or a log the message is dropped.
void PreferencesView::LogError(const ZFString& text) {
    if (fContext && fLog)
        fLog->Log(ZFLogger::kError, text);
}

// Works in two rounds. The first makes and measures a control for each visible field and collects
// the rows of each pane; the second places the widgets where the layout puts them. All panes are
// laid out in one call, as they share one content width.
void PreferencesView::BuildControls() {
    // The layout: compact for a long form on a short screen.
    GdkRectangle area = {0, 0, 1280, 1024};
    // A display may have no primary monitor, in which case the first one counts. With no display
    // or monitor at all, the 1280 by 1024 above stands.
    if (GdkDisplay* display = gdk_display_get_default())
        if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)
                                      ? gdk_display_get_primary_monitor(display)
                                      : gdk_display_get_monitor(display, 0))
            gdk_monitor_get_workarea(monitor, &area);
    fMetrics = ZepPrefsMetricsFor(
        ZepPrefsUseCompactLayout(area.height, fForm.CountVisibleFields(), fOptionAndShift));

    const auto& fields = fForm.GetFields();
    std::vector<ZepPrefsPane> layouts;
    for (auto& pane : fPanes) {
        ZepPrefsPane layout;
        layout.name = pane->name;
        for (size_t i = 0; i < fields.size(); ++i) {
            ZFFormField& field = *fields[i];
            // A field whose group matches no pane gets no control either, and handleOK then leaves
            // its value alone.
            if (field.IsHidden() || field.GetGroup() != pane->name.c_str())
                continue;
            auto control = std::make_unique<Control>();
            control->field = &field;
            control->type = field.GetType();
            ZepPrefsRow row;
            row.type = control->type;
            // Checkboxes and selectors carry their title on the control.
            bool titled = row.type != kZepPrefCheckbox && row.type != kZepPrefSelector;
            std::string title = titled ? Trimmed(field.GetTitle()) : std::string();
            control->label = MakeText(title, fMetrics.fontB, false, 1);
            // The -1 tells an absent title from a measured width. The label is still made, empty,
            // so that every control has one to place.
            row.labelTextWidth = title.empty() ? -1 : TextWidth(control->label, title);
            // The closure takes the widget pointer by value because the row is copied into the
            // layout below and outlives this pass of the loop. The same goes for the description's
            // closure.
            GtkWidget* label = control->label;
            row.labelHeightAt = [label](double width) { return HeightAt(label, width); };
            // Besides returning the main widget, this fills in the second widget and the other
            // parts of the control. Everything comes back shown, as Natural would measure nothing
            // otherwise.
            control->main = MakeControl(*control, int(i), field);
            Natural(control->main, row.controlWidth, row.controlHeight);
            // The sizes each type asks for over what it fits in.
            switch (row.type) {
            case kZepPrefText:
                row.controlWidth = 250;
                row.controlHeight += 1;
                break;
            case kZepPrefSlider:
                row.controlWidth = 250;
                row.controlHeight = field.GetTickLabels().empty() ? 25 : 50;
                break;
            case kZepPrefSelector:
                // At least 72 wide: a natural width of 50 becomes 60 and is raised to 72, while 90
                // becomes 100.
                row.controlWidth = std::max(72.0, row.controlWidth + 10);
                row.controlHeight += 6;
                Natural(control->second, row.secondWidth, row.secondHeight);
                break;
            case kZepPrefColor:
                // A fixed swatch size. In the compact layout it shrinks to about 35 by 18.5,
                // unless FixSize finds that the toolkit needs more.
                row.controlWidth = 53;
                row.controlHeight = 28;
                if (fMetrics.compact)
                    row.controlWidth *= 0.66, row.controlHeight *= 0.66;
                break;
            case kZepPrefHotKey:
                row.controlWidth = std::min(250.0, row.controlWidth);
                Natural(control->second, row.secondWidth, row.secondHeight);
                row.secondWidth = std::min(250.0, row.secondWidth);
                break;
            case kZepPrefFont:
                // MakeFontChooser measured this while the button showed the longest family name.
                // The button shows the chosen font by now, and a title made of family and style
                // can be wider than any family name, so it is not measured again.
                row.controlWidth = std::min(
                    250.0,
                    double(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(control->main), "fitted"))));
                break;
            case kZepPrefPopup:
                row.controlWidth = std::min(250.0, row.controlWidth);
                break;
            default:
                break;
            }
            // Has to come before the row is stored: it raises the row's sizes to what the toolkit
            // insists on, and the layout must reckon with those.
            FixSize(control->main, row.controlWidth, row.controlHeight);
            if (control->second)
                FixSize(control->second, row.secondWidth, row.secondHeight);
            std::string description = Trimmed(field.GetDescription());
            if (!description.empty()) {
                control->description = MakeText(description, fMetrics.fontA, true, 0);
                GtkWidget* text = control->description;
                row.descriptionHeightAt = [text](double width) { return HeightAt(text, width); };
            }
            layout.rows.push_back(row);
            pane->fields.push_back(int(i));
            // The first text field in pane order gets the keyboard focus when the window opens,
            // and the window's edit keys fall back on it.
            if (row.type == kZepPrefText && !fFirstField)
                fFirstField = control->main;
            // The key is the field's index in the whole form and not its place in the pane. The
            // signal tags and fNewValues use the same number. Moving the pointer leaves the
            // Control where it is in memory.
            fControls[int(i)] = std::move(control);
        }
        layouts.push_back(std::move(layout));
    }

    ZepPrefsLayout layout = ZepLayOutPrefsPanes(layouts, fMetrics, kInitialWidth);
    fContentWidth = layout.contentWidth;
    for (size_t p = 0; p < fPanes.size(); ++p) {
        Pane& pane = *fPanes[p];
        // Copied after the layout call, since only then do the rows hold their frames.
        pane.layout = layouts[p];
        GtkFixed* fixed = GTK_FIXED(pane.widget);
        for (size_t r = 0; r < pane.fields.size(); ++r) {
            Control& c = *fControls[pane.fields[r]];
            const ZepPrefsRow& row = pane.layout.rows[r];
            // Sizes round up and positions round down to whole pixels: x 10.6 with a width of
            // 34.98 becomes 10 and 35.
            auto put = [fixed](GtkWidget* w, const ZepPrefsRect& f) {
                gtk_widget_set_size_request(w, int(std::ceil(f.width)), int(std::ceil(f.height)));
                gtk_fixed_put(fixed, w, int(std::floor(f.x)), int(std::floor(f.y)));
            };
            put(c.label, row.labelFrame);
            put(c.main, row.controlFrame);
            if (c.second)
                put(c.second, row.secondFrame);
            if (c.description)
                put(c.description, row.descriptionFrame);
        }
        gtk_widget_set_size_request(pane.widget, int(pane.layout.width), int(pane.layout.height));
        gtk_widget_show_all(pane.widget);
    }
    // Reckoned for the pane on show. When another pane takes its place, handleToolbarChoice moves
    // the buttons by the difference in height.
    fButtonsTop = ZepPrefsButtonsTop(fCurrentPane->layout.height, fMetrics);
}

// Makes the widget for the field's type, shows the stored value in it and returns it without an
// owner. The main widget is named after the field, and a second one after the field with ".status"
// or ".key" added. Types without a case of their own get a text entry.
GtkWidget* PreferencesView::MakeControl(Control& c, int index, ZFFormField& field) {
    std::string name = field.GetName().c_str();
    GtkWidget* w = nullptr;
    switch (c.type) {
    case kZepPrefPopup: {
        w = gtk_combo_box_text_new();
        EllipsizeCombo(w);
        gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(w), IsSeparatorRow, nullptr, nullptr);
        std::vector<ZFFormField::Option> options = field.GetOptions();
        if (options.empty()) {
            ZFString line;
            line.format("Missing 'option' array for popup with title '%s'",
                        field.GetTitle().c_str());
            LogError(line);
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), nullptr, "Popup");
            c.popupTitles.push_back("Popup");
            gtk_combo_box_set_active(GTK_COMBO_BOX(w), 0);
            break;
        }
        // The stored value is turned into its title first, because the loop below compares titles.
        std::string shown = field.GetOptionForValue(field.GetValue()).c_str();
        // The combo box is as wide as its widest item; the stored value's
        // item shows, else the first.
        int active = -1;
        for (const auto& option : options) {
            std::string text = option.second.c_str();
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), option.first.c_str(), text.c_str());
            bool separator = text == "-" || text == "(-";
            // The title is not yet in the list, so the list's size is the number of this row. With
            // the titles "A", "-" and "B" and "B" stored, two entries are there when "B" comes up
            // and row 2 is chosen. Of equal titles the first wins.
            if (!separator && active < 0 && text == shown)
                active = int(c.popupTitles.size());
            c.popupTitles.push_back(text);
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), active < 0 ? 0 : active);
        break;
    }
    case kZepPrefCheckbox:
        w = gtk_check_button_new_with_label(Trimmed(field.GetTitle()).c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w),
                                     ZepPrefsIntegerValue(field.GetValue().c_str()) != 0);
        break;
    case kZepPrefSlider: {
        // The field's length limits serve as the slider's range and may come the wrong way round.
        double low = field.GetMinLength(), high = field.GetMaxLength();
        if (high < low)
            std::swap(low, high);
        // The page size is 0 because GTK lets the value rise only to the upper bound less the page
        // size.
        GtkAdjustment* range = gtk_adjustment_new(low, low, high, 1, 1, 0);
        w = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, range);
        gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
        // A stored value outside the range is brought to the nearest end. It is not moved to a
        // tick, however: SnapToTick answers only to the user moving the slider.
        gtk_range_set_value(GTK_RANGE(w), ZepPrefsIntegerValue(field.GetValue().c_str()));
        int ticks = ZepPrefsSliderTicks(field.GetTicks());
        std::vector<ZFString> labels = field.GetTickLabels();
        // Unlabelled tick marks, then the labels spread over the track.
        for (int i = 0; i < ticks && high > low; ++i)
            gtk_scale_add_mark(GTK_SCALE(w), low + (high - low) * i / (ticks - 1), GTK_POS_BOTTOM,
                               nullptr);
        for (size_t i = 0; i < labels.size(); ++i) {
            // Three labels on 0 to 100 land at 0, 50 and 100. A single label goes to the low end,
            // which also avoids a division by zero.
            double at = labels.size() > 1
                            ? low + (high - low) * double(i) / double(labels.size() - 1)
                            : low;
            gtk_scale_add_mark(GTK_SCALE(w), at, GTK_POS_BOTTOM, labels[i].c_str());
        }
        // Both conditions guard the division in SnapToTick, which needs at least two ticks and a
        // range with some length.
        if (ticks > 1 && high > low) {
            // Only the tick marks' values can be taken.
            g_object_set_data(G_OBJECT(w), "ticks", GINT_TO_POINTER(ticks));
            g_signal_connect(w, "change-value", G_CALLBACK(SnapToTick), nullptr);
        }
        UseFontSize(w, fMetrics.fontA);
        break;
    }
    case kZepPrefSelector: {
        w = gtk_button_new_with_label(field.GetTitle().c_str());
        UseFontSize(w, fMetrics.fontC);
        Connect(
            w, "clicked", this, index,
            +[](GtkButton*, Tagged* t) { t->view->handleSelectorBtn(t->tag); });
        c.second = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(c.second), GTK_RELIEF_NONE);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
        // The label is packed from the end so that the icon, packed from the start later on,
        // stands before it.
        gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(c.second), box);
        // The file status is redrawn from these two pointers, both at the end of this method and
        // in showFileStatus.
        g_object_set_data(G_OBJECT(c.second), "box", box);
        g_object_set_data(G_OBJECT(c.second), "label", label);
        UseFontSize(c.second, fMetrics.fontB);
        gtk_widget_set_name(c.second, (name + ".status").c_str());
        Connect(
            c.second, "clicked", this, index,
            +[](GtkButton*, Tagged* t) { t->view->handleSelectorBtn(t->tag); });
        if (field.GetValue().length() == 0)
            gtk_label_set_text(GTK_LABEL(label), "no file selected");
        else
            g_object_set_data_full(G_OBJECT(c.second), "initial",
                                   g_strdup(field.GetValue().c_str()), g_free);
        break;
    }
    case kZepPrefFont:
        w = MakeFontChooser(c, index, field);
        break;
    case kZepPrefColor: {
        w = gtk_color_button_new();
        // A value that is no colour leaves the button at GTK's own default. The stored text still
        // survives OK, as only a colour the user picks goes into fNewValues.
        if (auto color = ZepColorFromHexString(field.GetValue())) {
            GdkRGBA rgba = {color->red, color->green, color->blue, 1};
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w), &rgba);
        }
        Connect(
            w, "color-set", this, index,
            +[](GtkColorButton*, Tagged* t) { t->view->handleColorChooser(t->tag); });
        break;
    }
    case kZepPrefHotKey: {
        w = gtk_combo_box_text_new();
        c.second = gtk_combo_box_text_new();
        EllipsizeCombo(w);
        EllipsizeCombo(c.second);
        std::string modifier, key;
        ZepSplitHotKeyValue(field.GetValue().c_str(), modifier, key);
        // Adds the titles and selects the chosen one; a title that is not in the list leaves the
        // first row selected.
        auto fill = [](GtkWidget* combo, const std::vector<std::string>& titles,
                       const std::string& chosen) {
            int active = 0;
            for (size_t i = 0; i < titles.size(); ++i) {
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), titles[i].c_str());
                if (titles[i] == chosen && !active)
                    active = int(i);
            }
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
        };
        fill(w, ZepHotKeyModifierTitles(), modifier);
        fill(c.second, ZepHotKeyKeyTitles(), key);
        UseFontSize(w, fMetrics.fontB);
        UseFontSize(c.second, fMetrics.fontB);
        gtk_widget_set_name(c.second, (name + ".key").c_str());
        // Connected after both popups have been filled. Selecting the stored rows emits "changed"
        // too, and that would record a new value the user had not chosen.
        for (GtkWidget* combo : {w, c.second})
            Connect(
                combo, "changed", this, index,
                +[](GtkComboBox*, Tagged* t) { t->view->handleHotKeyChooser(t->tag); });
        break;
    }
    default: {
        w = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(w), !field.IsSecure());
        gtk_entry_set_text(GTK_ENTRY(w), field.GetValue().c_str());
        // Return in the entry presses the window's default button, which the window's constructor
        // makes the OK button.
        gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
        // Keeps the entry's own minimum small, so that the width set in BuildControls decides.
        gtk_entry_set_width_chars(GTK_ENTRY(w), 4);
        break;
    }
    }
    // The three types left out have chosen their font size in their own case. A second call would
    // leave two size classes on the same widget.
    if (c.type != kZepPrefSelector && c.type != kZepPrefSlider && c.type != kZepPrefHotKey)
        UseFontSize(w, fMetrics.fontB);
    gtk_widget_set_name(w, name.c_str());
    // Does much the same as showFileStatus, which cannot serve here: it looks the control up in
    // fControls, where it is not entered yet, and asks for its place in a parent it does not have
    // yet. A change to how the status looks belongs in both places.
    if (c.type == kZepPrefSelector) {
        // The status shows the chosen file once the control is known.
        if (const char* initial =
                static_cast<const char*>(g_object_get_data(G_OBJECT(c.second), "initial"))) {
            GtkWidget* status = c.second;
            std::string path = initial;
            GtkWidget* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(status), "box"));
            GtkWidget* label =
                static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(status), "label"));
            GFile* file = g_file_new_for_path(path.c_str());
            GFileInfo* info = g_file_query_info(
                file, G_FILE_ATTRIBUTE_STANDARD_ICON "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
            // Stands in when the file cannot be queried, for instance because it is gone; the
            // status then shows the last part of the path and no icon.
            gchar* fallback = g_filename_display_basename(path.c_str());
            gtk_label_set_text(GTK_LABEL(label),
                               info ? g_file_info_get_display_name(info) : fallback);
            if (info && g_file_info_get_icon(info)) {
                GtkWidget* icon =
                    gtk_image_new_from_gicon(g_file_info_get_icon(info), GTK_ICON_SIZE_MENU);
                gtk_image_set_pixel_size(GTK_IMAGE(icon), int(fMetrics.iconSize));
                gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
            }
            g_free(fallback);
            if (info)
                g_object_unref(info);
            g_object_unref(file);
        }
    }
    gtk_widget_show_all(w);
    if (c.second)
        gtk_widget_show_all(c.second);
    return w;
}

// Builds a menu button with an item for each installed family and a submenu of styles where a
// family has several. Which title shows is settled in steps: the exact font, then the family, then
// the substitute family, then Futura, and last the longest name. All this only sets the label; the
// field changes only if the user picks an item.
GtkWidget* PreferencesView::MakeFontChooser(Control& c, int index, ZFFormField& field) {
    GtkWidget* button = gtk_menu_button_new();
    c.fontLabel = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(c.fontLabel), 0);
    gtk_label_set_ellipsize(GTK_LABEL(c.fontLabel), PANGO_ELLIPSIZE_END);
    gtk_container_add(GTK_CONTAINER(button), c.fontLabel);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);

    // The font the stored name stands for: itself when installed, else what
    // the finder falls back to.
    std::string wanted = field.GetValue().c_str(), wantedFamily;
    if (PangoFontDescription* found = ZepFindFontCalledSomethingLike(wanted, 10, 0)) {
        if (const char* family = pango_font_description_get_family(found))
            wantedFamily = InstalledFamilyFor(family);
        pango_font_description_free(found);
    }
    std::vector<FontFamily> families = InstalledFontFamilies();
    std::string selected, longest;
    for (const FontFamily& family : families) {
        GtkWidget* item = gtk_menu_item_new_with_label(family.name.c_str());
        // A family item carries the family name as its font. Style items carry the member's font
        // name and a "family" entry besides, and handleFontChooserItem tells the two kinds apart
        // by that entry.
        g_object_set_data_full(G_OBJECT(item), "font", g_strdup(family.name.c_str()), g_free);
        g_object_set_data_full(G_OBJECT(item), "title", g_strdup(family.name.c_str()), g_free);
        if (family.name.size() > longest.size())
            longest = family.name;
        if (family.members.size() > 1) {
            GtkWidget* styles = gtk_menu_new();
            int count = 0;
            std::string previous;
            for (const FontMember& member : family.members) {
                // Skips a font listed twice. The members are sorted by font name, so looking at
                // the one before is enough; the count keeps the very first from being compared
                // with nothing.
                if (count && member.fontName == previous)
                    continue;
                previous = member.fontName;
                GtkWidget* style = gtk_check_menu_item_new_with_label(member.style.c_str());
                g_object_set_data_full(G_OBJECT(style), "font", g_strdup(member.fontName.c_str()),
                                       g_free);
                g_object_set_data_full(G_OBJECT(style), "family", g_strdup(family.name.c_str()),
                                       g_free);
                // Checked before the handler is connected, because checking an item emits
                // "activate" and would record a choice.
                if (member.fontName == wanted) {
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(style), TRUE);
                    selected = family.name + "  " + member.style;
                }
                Connect(
                    style, "activate", this, index, +[](GtkMenuItem* it, Tagged* t) {
                        t->view->handleFontChooserItem(t->tag, GTK_WIDGET(it));
                    });
                gtk_menu_shell_append(GTK_MENU_SHELL(styles), style);
                ++count;
            }
            // A family whose members all turned out to be one font needs no submenu. The unused
            // menu still has its floating reference, so it is sunk and released to free it.
            if (count > 1) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), styles);
                c.styleMenus.push_back(styles);
            } else {
                g_object_ref_sink(styles);
                g_object_unref(styles);
            }
        }
        if (selected.empty() && (family.name == wanted || (family.members.size() == 1 &&
                                                           family.members[0].fontName == wanted)))
            selected = family.name;
        // An item with a submenu chooses nothing itself; its styles do.
        Connect(
            item, "activate", this, index, +[](GtkMenuItem* it, Tagged* t) {
                if (!gtk_menu_item_get_submenu(it))
                    t->view->handleFontChooserItem(t->tag, GTK_WIDGET(it));
            });
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // The stored font is not installed under that name. The family that fontconfig would draw it
    // with is shown instead, compared without regard to case.
    if (selected.empty())
        for (const FontFamily& family : families)
            if (!strcasecmp(family.name.c_str(), wantedFamily.c_str()))
                selected = family.name;
    if (selected.empty())
        for (const FontFamily& family : families)
            if (family.name == "Futura")
                selected = family.name;
    if (families.empty()) {
        ZFString line;
        line.format("Cannot find any fonts for font chooser with title '%s'",
                    field.GetTitle().c_str());
        LogError(line);
        longest = selected = "Fonts";
    }
    if (selected.empty())
        selected = longest;
    // For a menu this shows the items and not the menu itself.
    gtk_widget_show_all(menu);
    // Sized for the longest family, then showing the chosen one.
    gtk_label_set_text(GTK_LABEL(c.fontLabel), longest.c_str());
    UseFontSize(button, fMetrics.fontB);
    gtk_widget_show_all(button);
    double width = 0, height = 0;
    Natural(button, width, height);
    g_object_set_data(G_OBJECT(button), "fitted", GINT_TO_POINTER(int(width)));
    gtk_label_set_text(GTK_LABEL(c.fontLabel), selected.c_str());
    gtk_widget_set_size_request(button, std::min(250, int(width)), -1);
    return button;
}

// A form without fields gets a plain OK instead of the form's own label. Both buttons are shown
// before they are measured, and they are laid out at the top that BuildControls worked out.
void PreferencesView::MakeButtons() {
    ZFString okTitle =
        fForm.GetFields().empty() ? ZepGetLocalizedString(ZFString("OK")) : fForm.GetOKLabel();
    fOKButton = gtk_button_new_with_label(okTitle.c_str());
    fCancelButton = gtk_button_new_with_label(fForm.GetCancelLabel().c_str());
    gtk_widget_set_name(fOKButton, "okButton");
    gtk_widget_set_name(fCancelButton, "cancelButton");
    double okW, okH, cancelW, cancelH;
    for (GtkWidget* b : {fOKButton, fCancelButton}) {
        UseFontSize(b, fMetrics.fontC);
        gtk_widget_show(b);
    }
    Natural(fOKButton, okW, okH);
    Natural(fCancelButton, cancelW, cancelH);
    fButtons =
        ZepLayOutPrefsButtons(okW, okH, cancelW, cancelH, kInitialWidth, fButtonsTop, fMetrics);
    g_signal_connect(fOKButton, "clicked",
                     G_CALLBACK(+[](GtkButton*, PreferencesView* v) { v->handleOK(); }), this);
    g_signal_connect(fCancelButton, "clicked",
                     G_CALLBACK(+[](GtkButton*, PreferencesView* v) { v->handleCancel(); }), this);
    // GTK requires this before the window's constructor can make the button its default.
    gtk_widget_set_can_default(fOKButton, TRUE);
}

void PreferencesView::MakeToolbar() {
    fToolbar = gtk_toolbar_new();
    gtk_widget_set_name(fToolbar, "prefsToolbar");
    gtk_toolbar_set_style(GTK_TOOLBAR(fToolbar), GTK_TOOLBAR_BOTH);
    GSList* radio = nullptr;
    const auto& groups = fForm.GetGroups();
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string id = groups[i]->GetID().c_str();
        // Sets the system group apart from those before it; as the first group it needs no
        // separator.
        if (id == kSystemGroup && i > 0)
            gtk_toolbar_insert(GTK_TOOLBAR(fToolbar), gtk_separator_tool_item_new(), -1);
        GtkToolItem* item = gtk_radio_tool_button_new(radio);
        // Read again after each item, as joining changes the list and the next item has to be
        // given the current one.
        radio = gtk_radio_tool_button_get_group(GTK_RADIO_TOOL_BUTTON(item));
        gtk_tool_button_set_label(GTK_TOOL_BUTTON(item),
                                  ZepGetLocalizedString(groups[i]->GetTitle()).c_str());
        gtk_widget_set_name(GTK_WIDGET(item), id.c_str());
        // The group's icon from the widget's package, else the theme's icon
        // for the kind of group.
        GtkWidget* image = nullptr;
        if (groups[i]->GetIcon().length() && fContext && fContext->GetWidget()) {
            ZFBuffer bytes;
            // Decoded with the pixel bound: a package may announce any size.
            ZepDecodedImage decoded;
            if (fContext->GetWidget()->LoadBinaryFile(groups[i]->GetIcon(), bytes) &&
                ZepDecodeImage(reinterpret_cast<const uint8_t*>(bytes.GetBytes()),
                               bytes.GetLength(), decoded)) {
                // The icon is scaled to 32 by 32 whatever its shape. If loading, decoding or
                // scaling fails, the image stays null and the theme's icon below takes over.
                if (GdkPixbuf* pixbuf = ZepPixbufFromBitmap(decoded.pixels)) {
                    GdkPixbuf* scaled =
                        gdk_pixbuf_scale_simple(pixbuf, 32, 32, GDK_INTERP_BILINEAR);
                    g_object_unref(pixbuf);
                    if (scaled) {
                        image = gtk_image_new_from_pixbuf(scaled);
                        g_object_unref(scaled);
                    }
                }
            }
        }
        if (!image) {
            const char* themed = id == kSystemGroup    ? "preferences-desktop-display"
                                 : id == kGeneralGroup ? "preferences-system"
                                                       : "preferences-other";
            image = gtk_image_new_from_icon_name(themed, GTK_ICON_SIZE_LARGE_TOOLBAR);
        }
        gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), image);
        // Activated before this item's "toggled" handler is connected. An earlier item that is
        // switched off by this does emit the signal, but its handler acts only on an item that has
        // become active.
        if (id == fCurrentPane->name)
            gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(item), TRUE);
        gtk_toolbar_insert(GTK_TOOLBAR(fToolbar), item, -1);
        g_signal_connect_data(item, "toggled",
                              G_CALLBACK(+[](GtkToggleToolButton* button, gpointer data) {
                                  if (gtk_toggle_tool_button_get_active(button))
                                      static_cast<PreferencesView*>(data)->handleToolbarChoice(
                                          gtk_widget_get_name(GTK_WIDGET(button)));
                              }),
                              this, nullptr, GConnectFlags(0));
    }
    gtk_widget_show_all(fToolbar);
    gtk_box_pack_start(GTK_BOX(fParent.fBox), fToolbar, FALSE, FALSE, 0);
}

// Works out the window's frame from the content and puts the current pane and the buttons into the
// view. The toolbar counts in the frame's height, so it is taken off again for the view: a frame
// 560 high with a toolbar of 60 leaves 500.
void PreferencesView::SizeWindow() {
    double toolbarHeight = 0;
    if (fToolbar) {
        double width;
        Natural(fToolbar, width, toolbarHeight);
    }
    int contentHeight = fButtonsTop + int(fButtons.ok.height);
    ZepPrefsWindowFrame initial{0, 0, kInitialWidth, kInitialHeight};
    ZepPrefsWindowFrame current{0, 0, kInitialWidth, kInitialHeight + toolbarHeight};
    ZepPrefsWindowFrame frame =
        ZepSizePrefsWindow(initial, current, toolbarHeight, fContentWidth, contentHeight, fButtons);
    fViewWidth = frame.width;
    fViewHeight = frame.height - toolbarHeight;
    gtk_widget_set_size_request(fView, int(fViewWidth), int(fViewHeight));
    gtk_fixed_put(GTK_FIXED(fView), fCurrentPane->widget, 0, fMetrics.spacing);
    const std::pair<GtkWidget*, ZepPrefsRect> buttons[] = {{fOKButton, fButtons.ok},
                                                           {fCancelButton, fButtons.cancel}};
    for (const auto& [button, rect] : buttons) {
        gtk_widget_set_size_request(button, int(rect.width), int(rect.height));
        // A form without fields can only be acknowledged.
        if (button == fOKButton || !fForm.GetFields().empty())
            gtk_fixed_put(GTK_FIXED(fView), button, int(rect.x), int(rect.y));
    }
    // The Cancel button of a form without fields has no container to own it. The view takes it
    // over and destroys it in its destructor, and handleToolbarChoice checks for a parent before
    // moving it.
    if (!gtk_widget_get_parent(fCancelButton)) {
        g_object_ref_sink(fCancelButton);
        fOwnedCancel = true;
    }
    gtk_box_pack_start(GTK_BOX(fParent.fBox), fView, TRUE, TRUE, 0);
    gtk_widget_show(fView);
}

// AnimateTo sets fViewHeight to the final height at once, so the second test stays true after the
// last timer step until GTK has given the view that height.
bool PreferencesView::IsResizing() const {
    return fAnimation != 0 || gtk_widget_get_allocated_height(fView) != int(fViewHeight);
}

std::string PreferencesView::GetCurrentPaneName() const {
    return fCurrentPane ? fCurrentPane->name : std::string();
}

// Null for a name that no pane has. The result points into the pane and is good only while the
// view lives.
const ZepPrefsPane* PreferencesView::GetPaneLayout(const std::string& name) const {
    for (const auto& pane : fPanes)
        if (pane->name == name)
            return &pane->layout;
    return nullptr;
}

GtkWidget* PreferencesView::GetPaneWidget(const std::string& name) const {
    for (const auto& pane : fPanes)
        if (pane->name == name)
            return pane->widget;
    return nullptr;
}

// Swaps the pane, moves the buttons and starts the resize. A positive delta means a shorter pane:
// with 40, a button at 300 goes to 260 and a view of 400 shrinks to 360. An unknown group, or the
// one already on show, changes nothing.
void PreferencesView::handleToolbarChoice(const std::string& group) {
    Pane* next = nullptr;
    for (const auto& pane : fPanes)
        if (pane->name == group)
            next = pane.get();
    if (!next || next == fCurrentPane)
        return;
    double delta = ZepPrefsPaneSwitchDelta(fCurrentPane->layout.height, next->layout.height);
    // The view's own reference keeps the old pane with all that was typed into it, so that
    // handleOK can still read its controls.
    gtk_container_remove(GTK_CONTAINER(fView), fCurrentPane->widget);
    fCurrentPane = next;
    gtk_fixed_put(GTK_FIXED(fView), fCurrentPane->widget, 0, fMetrics.spacing);
    // The buttons follow the pane's bottom; the window's top edge stays.
    fButtons.ok.y -= delta;
    fButtons.cancel.y -= delta;
    gtk_fixed_move(GTK_FIXED(fView), fOKButton, int(fButtons.ok.x), int(fButtons.ok.y));
    if (gtk_widget_get_parent(fCancelButton))
        gtk_fixed_move(GTK_FIXED(fView), fCancelButton, int(fButtons.cancel.x),
                       int(fButtons.cancel.y));
    AnimateTo(fViewHeight - delta);
}

// Changes the view's height evenly over the resize time, with a step about every 10 milliseconds.
// Going from 400 to 360, the view is 380 high after 75 milliseconds. The step is reckoned from the
// clock, so late timer calls do not make it take longer.
void PreferencesView::AnimateTo(double height) {
    struct Step {
        PreferencesView* view;
        double from, to;
        gint64 start;
    };
    // Removing the old timer also frees its Step. The new run starts from the height the old one
    // was heading for.
    if (fAnimation)
        g_source_remove(fAnimation);
    auto* step = new Step{this, fViewHeight, height, g_get_monotonic_time()};
    fViewHeight = height;
    fAnimation = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Step*>(data);
            double t = (g_get_monotonic_time() - s->start) / (kResizeTime * 1e6);
            double h = t >= 1 ? s->to : s->from + (s->to - s->from) * t;
            gtk_widget_set_size_request(s->view->fView, int(s->view->fViewWidth), int(h));
            if (t < 1)
                return G_SOURCE_CONTINUE;
            // Returning G_SOURCE_REMOVE ends the timer, so its number must be forgotten; the
            // destructor or the next AnimateTo would otherwise try to remove a source that is
            // gone.
            s->view->fAnimation = 0;
            return G_SOURCE_REMOVE;
        },
        step, [](gpointer data) { delete static_cast<Step*>(data); });
}

// Writes the controls of all panes into the form, also of those not on show, and sets the result
// last, since that is what ends runModal. Hidden fields and fields without a control keep their
// values.
void PreferencesView::handleOK() {
    fObserving = false;
    const auto& fields = fForm.GetFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        ZFFormField& field = *fields[i];
        auto it = fControls.find(int(i));
        if (field.IsHidden() || it == fControls.end() || !it->second)
            continue;
        Control& c = *it->second;
        switch (c.type) {
        case kZepPrefText:
            field.SetValue(ZFString(gtk_entry_get_text(GTK_ENTRY(c.main))));
            break;
        case kZepPrefPopup: {
            // With no active row this is -1 and the title stays empty. The form then turns the
            // title back into the value it stands for.
            int active = gtk_combo_box_get_active(GTK_COMBO_BOX(c.main));
            std::string title =
                active >= 0 && size_t(active) < c.popupTitles.size() ? c.popupTitles[active] : "";
            field.SetValue(field.GetValueForOption(ZFString(title.c_str())));
            break;
        }
        case kZepPrefCheckbox:
            field.SetIntValue(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.main)) ? 1 : 0);
            break;
        case kZepPrefSlider:
            // The slider works with fractions, so 49.6 is stored as 50.
            field.SetIntValue(int(std::lround(gtk_range_get_value(GTK_RANGE(c.main)))));
            break;
        case kZepPrefSelector:
        case kZepPrefFont:
        case kZepPrefColor:
        case kZepPrefHotKey: {
            // Only what the user changed is in here. An untouched control leaves the stored value
            // as it is, even where the control shows something else, such as a substitute for a
            // missing font.
            auto pending = fNewValues.find(int(i));
            if (pending != fNewValues.end()) {
                try {
                    field.SetValue(ZFString(pending->second.c_str()));
                } catch (const ZFString::InvalidEncoding&) {
                    // A file name that is no UTF-8 cannot be stored; the
                    // field keeps its value.
                }
            }
            break;
        }
        default:
            break;
        }
    }
    setLastGroupShown(ZFString(fCurrentPane->name.c_str()));
    fParent.setResult(PreferencesWindow::kConfirmed);
}

// Leaves the fields alone, but still remembers which pane was open.
void PreferencesView::handleCancel() {
    fObserving = false;
    setLastGroupShown(ZFString(fCurrentPane->name.c_str()));
    fParent.setResult(PreferencesWindow::kCancelled);
}

// The level is at least 93, so setLevel takes it as it is and keeps the window above the others.
void PreferencesView::handleHeadsUpNotification() {
    if (fObserving)
        fParent.setLevel(94);
}

// Remembered in the form, and besides that in the widget's context or, without one, in the
// engine's preferences, if there are any.
void PreferencesView::setLastGroupShown(const ZFString& name) {
    fForm.SetLastGroup(name);
    if (fContext)
        fContext->SetLastGroupShown(name);
    else if (ZFEngine* engine = ZFEngine::Peek())
        if (engine->GetPrefs())
            engine->GetPrefs()->SetString(ZFString("LastPreferenceGroupShown"), name);
}

// With a context its name comes first and the form's second; without one the form's comes first
// and the engine's preferences second. An empty result makes BuildPanes take the first pane.
ZFString PreferencesView::getLastGroupShown() const {
    if (fContext)
        return fContext->GetLastGroupShown().length() ? fContext->GetLastGroupShown()
                                                      : fForm.GetLastGroup();
    ZFString last = fForm.GetLastGroup();
    if (!last.length())
        if (ZFEngine* engine = ZFEngine::Peek())
            if (engine->GetPrefs())
                engine->GetPrefs()->GetString(ZFString("LastPreferenceGroupShown"), last,
                                              ZFString());
    return last;
}

// Keeps the colour as a hex string without the alpha part. It reaches the field only if the dialog
// is confirmed.
void PreferencesView::handleColorChooser(int tag) {
    auto it = fControls.find(tag);
    if (it == fControls.end() || !it->second)
        return;
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(it->second->main), &rgba);
    ZepRGBColor color;
    color.red = rgba.red;
    color.green = rgba.green;
    color.blue = rgba.blue;
    fNewValues[tag] = ZepHexStringFromColor(color).c_str();
}

// Both popups of a hot key share one tag, so a change in either builds the whole value anew from
// the two titles: "A" and "B" give "A+B". A popup without a selection adds an empty part.
void PreferencesView::handleHotKeyChooser(int tag) {
    auto it = fControls.find(tag);
    if (it == fControls.end() || !it->second)
        return;
    gchar* modifier = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(it->second->main));
    gchar* key = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(it->second->second));
    fNewValues[tag] = std::string(modifier ? modifier : "") + "+" + (key ? key : "");
    g_free(modifier);
    g_free(key);
}

// Shows the picked font on the button and notes its font name for OK. The label may read as family
// and style while the noted value is the member's font name.
void PreferencesView::handleFontChooserItem(int tag, GtkWidget* item) {
    auto it = fControls.find(tag);
    if (it == fControls.end() || !it->second)
        return;
    Control& c = *it->second;
    const char* font = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "font"));
    const char* family = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "family"));
    if (!font)
        return;
    // Checking a style activates it again; that inner round changes nothing.
    static bool sChecking = false;
    if (sChecking)
        return;
    if (family) {
        // A style: the only one checked among all the chooser's styles.
        sChecking = true;
        // Goes through the styles of all families, since checking one does not uncheck those in
        // other menus. The picked item is set to checked as well, because a click on a checked
        // item has just cleared it.
        for (GtkWidget* menu : c.styleMenus) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
            for (GList* child = children; child; child = child->next)
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(child->data),
                                               GTK_WIDGET(child->data) == item);
            g_list_free(children);
        }
        sChecking = false;
        std::string title =
            std::string(family) + "  " + gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        gtk_label_set_text(GTK_LABEL(c.fontLabel), title.c_str());
    } else {
        gtk_label_set_text(GTK_LABEL(c.fontLabel), font);
    }
    fNewValues[tag] = font;
}

void PreferencesView::handleSelectorBtn(int tag) {
    auto it = fControls.find(tag);
    if (it == fControls.end() || !it->second)
        return;
    ZFFormField& field = *it->second->field;
    std::string folder = field.GetDirectory().c_str(), name = field.GetValue().c_str();
    if (!name.empty() && name[0] == '/') {
        // "/a/b.txt" gives the folder "/a" and the name "b.txt"; for "/b.txt" the minimum of 1
        // keeps the "/" as the folder. The folder has to be cut off first, as the next line
        // overwrites the name. A name that is no absolute path stays with the field's own
        // directory.
        folder = name.substr(0, std::max<size_t>(1, name.rfind('/')));
        name = name.substr(name.rfind('/') + 1);
    }
    std::vector<std::string> types;
    for (unsigned long i = 0; i < field.GetExtensionCount(); ++i) {
        std::string e = field.GetExtension(i).c_str();
        // Strips the dots around an extension, so ".txt" becomes "txt"; one made of dots alone is
        // dropped.
        size_t first = e.find_first_not_of('.');
        if (first != std::string::npos)
            types.push_back(e.substr(first, e.find_last_not_of('.') - first + 1));
    }
    // The save style wins over the kind of selector, which only decides between folders and files
    // to open.
    bool save = field.GetSelectorStyle() == 1;
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : field.GetSelectorKind() == 0
                                      ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* panel = gtk_file_chooser_dialog_new(
        Trimmed(field.GetTitle()).c_str(), fParent.fWindow, action,
        ZepGetLocalizedString(ZFString("cancel_button")).c_str(), GTK_RESPONSE_CANCEL,
        ZepGetLocalizedString(ZFString("OK")).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_widget_set_name(panel, "selectorPanel");
    gtk_window_set_keep_above(GTK_WINDOW(panel), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    if (!folder.empty())
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // A suggested name may only be set on a save panel, where the file need not exist. The other
    // panels select the file in its folder instead.
    if (save && !name.empty())
        gtk_file_chooser_set_current_name(chooser, name.c_str());
    else if (!name.empty())
        gtk_file_chooser_select_filename(chooser, (folder + "/" + name).c_str());
    if (!types.empty() && !save) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const std::string& type : types)
            gtk_file_filter_add_pattern(filter, ("*." + type).c_str());
        gtk_file_chooser_set_filter(chooser, filter);
    }
    if (ZepRunModalDialog(GTK_DIALOG(panel)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
            std::string path = chosen;
            g_free(chosen);
            // Adds the first extension to a saved name that lacks it: "/tmp/x" becomes
            // "/tmp/x.txt", and "/tmp/x.txt" stays. The length test comes first so that the start
            // of the comparison, here 10 - 3 - 1 = 6, cannot fall below zero.
            if (save && !types.empty() && path.size() > types[0].size() &&
                path.compare(path.size() - types[0].size() - 1, std::string::npos,
                             "." + types[0]) != 0)
                path += "." + types[0];
            fNewValues[tag] = path;
            showFileStatus(tag, path);
        }
    }
    gtk_widget_destroy(panel);
}

void PreferencesView::showFileStatus(int tag, const std::string& path) {
    auto it = fControls.find(tag);
    if (it == fControls.end() || !it->second || !it->second->second)
        return;
    GtkWidget* status = it->second->second;
    GtkWidget* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(status), "box"));
    GtkWidget* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(status), "label"));
    // The list is a copy made by GTK, so children can be destroyed while it is walked. The label
    // stays; only the old icon goes.
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* child = children; child; child = child->next)
        if (child->data != label)
            gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(
        file, G_FILE_ATTRIBUTE_STANDARD_ICON "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    gchar* fallback = g_filename_display_basename(path.c_str());
    gtk_label_set_text(GTK_LABEL(label), info ? g_file_info_get_display_name(info) : fallback);
    if (info && g_file_info_get_icon(info)) {
        GtkWidget* icon = gtk_image_new_from_gicon(g_file_info_get_icon(info), GTK_ICON_SIZE_MENU);
        gtk_image_set_pixel_size(GTK_IMAGE(icon), int(fMetrics.iconSize));
        gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
        gtk_widget_show(icon);
    }
    g_free(fallback);
    if (info)
        g_object_unref(info);
    g_object_unref(file);
    // Sized to fit, but never past the view's right edge.
    gtk_widget_set_size_request(status, -1, -1);
    // The request was cleared just above, because the width of the previous file would otherwise
    // count in the measurement.
    double width, height;
    Natural(status, width, height);
    int x = 0;
    gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(status)), status, "x", &x, nullptr);
    // In a view 500 wide, with a pad of 20 and the status at x 180, 300 pixels remain. A longer
    // name is then shortened in the middle by the label. The result is kept at 1 or more, as the
    // room can come out negative.
    double limit = fViewWidth - fMetrics.statusPad - x;
    if (fViewWidth > 0 && width > limit)
        width = std::max(1.0, limit);
    gtk_widget_set_size_request(status, int(width), int(height));
}

// ---- the window

PreferencesWindow::PreferencesWindow(ZFWidgetContext* context, ZepForm& form, ZFLogger* log) {
    fWindow = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // GTK holds its own reference to a toplevel. This second one keeps the pointer good until
    // close gives it back.
    g_object_ref_sink(fWindow);
    gtk_widget_set_name(GTK_WIDGET(fWindow), "PreferencesWindow");
    // A title bar only: no close, minimise or resize control.
    gtk_window_set_resizable(fWindow, FALSE);
    gtk_window_set_deletable(fWindow, FALSE);
    gtk_window_set_type_hint(fWindow, GDK_WINDOW_TYPE_HINT_DIALOG);
    // Answers a close request of the window manager with TRUE, which stops GTK from destroying the
    // window; the dialog ends through its buttons or Escape.
    g_signal_connect(fWindow, "delete-event", G_CALLBACK(gtk_true), nullptr);
    fBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(fWindow), fBox);
    gtk_widget_show(fBox);
    setLevel(0);
    sCurrent = this;
    // The view sets the title and packs itself into the box while it is being constructed, so both
    // had to be made first. Until it is done fContentView is null, which NotifyHeadsUp allows for.
    fContentView = std::make_unique<PreferencesView>(*this, context, form, log);
    // Runs before the window passes the key to the focused widget. TRUE ends the matter here;
    // FALSE lets GTK handle the key as usual.
    g_signal_connect(
        fWindow, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, PreferencesWindow* self) -> gboolean {
            PreferencesView* view = self->fContentView.get();
            if (event->keyval == GDK_KEY_Escape) {
                view->handleCancel();
                return TRUE;
            }
            if (!(event->state & GDK_CONTROL_MASK))
                return FALSE;
            // The edit keys, with Control, work on the text field in hand.
            guint key = gdk_keyval_to_lower(event->keyval);
            // The key was made lower case, so Caps Lock or Shift makes no difference.
            if (key != GDK_KEY_c && key != GDK_KEY_v && key != GDK_KEY_x && key != GDK_KEY_a)
                return FALSE;
            GtkWidget* focus = gtk_window_get_focus(self->fWindow);
            if (!focus || !GTK_IS_EDITABLE(focus))
                focus = view->fFirstField;
            if (!focus)
                return FALSE;
            GtkEditable* editable = GTK_EDITABLE(focus);
            if (key == GDK_KEY_c)
                gtk_editable_copy_clipboard(editable);
            else if (key == GDK_KEY_v)
                gtk_editable_paste_clipboard(editable);
            else if (key == GDK_KEY_x)
                gtk_editable_cut_clipboard(editable);
            else
                gtk_editable_select_region(editable, 0, -1);
            return TRUE;
        }),
        this);
    gtk_window_set_position(fWindow, GTK_WIN_POS_CENTER);
    gtk_window_set_default(fWindow, fContentView->fOKButton);
    if (fContentView->fFirstField)
        gtk_window_set_focus(fWindow, fContentView->fFirstField);
    gtk_widget_show(GTK_WIDGET(fWindow));
    Show();
}

PreferencesWindow::~PreferencesWindow() {
    close();
}

PreferencesWindow* PreferencesWindow::Current() {
    return sCurrent;
}

void PreferencesWindow::NotifyHeadsUp() {
    if (sCurrent && sCurrent->fContentView)
        sCurrent->fContentView->handleHeadsUpNotification();
}

// Lifts an ordinary level into the reveal range while the reveal mode is on: 0 becomes 93, and 94
// stays 94. With the mode off, 0 stays 0 and the window is not kept above.
void PreferencesWindow::setLevel(int level) {
    if (ZepAppControllerIsInHeadsUpMode() && level < 93)
        level += 93;
    fLevel = level;
    // Above the reveal backdrop (and the widgets raised into it) at the
    // reveal levels; an ordinary dialog otherwise.
    gtk_window_set_keep_above(fWindow, level >= 93);
}

void PreferencesWindow::Show() {
    if (fWindow)
        gtk_window_present(fWindow);
}

// Hands the result out once: reading it sets it back to open, so a second call no longer sees a
// confirmed or cancelled dialog.
int PreferencesWindow::result() {
    int value = fResult;
    fResult = kOpen;
    return value;
}

// Runs the main loop until OK or Cancel has set a result, sleeping between events. A result that
// was already waiting ends it at once. The window stays on the screen afterwards; taking it away
// is left to close.
int PreferencesWindow::runModal() {
    gtk_window_set_modal(fWindow, TRUE);
    Show();
    int value = kOpen;
    while ((value = result()) != kConfirmed && value != kCancelled)
        g_main_context_iteration(nullptr, TRUE);
    gtk_window_set_modal(fWindow, FALSE);
    return value;
}

// May be called again, also by the destructor after an explicit close, because everything is
// cleared on the first call. The view goes before the window, since its destructor still asks its
// widgets for their parents; destroying the window then takes the rest of them along.
void PreferencesWindow::close() {
    if (sCurrent == this)
        sCurrent = nullptr;
    fContentView.reset();
    if (fWindow) {
        gtk_widget_hide(GTK_WIDGET(fWindow));
        gtk_widget_destroy(GTK_WIDGET(fWindow));
        g_object_unref(fWindow);
        fWindow = nullptr;
    }
}
