#include "ZepForm.h"

#include "ZFLogger.h"
#include "ZepLocalizedStrings.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

int gFieldCounter = 0;

const char* const kGeneralGroup = "_generalPrefGroup";

const char* const kHotKeyModifiers[] = {
    "Command",       "Option",          "Shift",        "Control",        "Command+Option",
    "Command+Shift", "Command+Control", "Option+Shift", "Option+Control", "Shift+Control"};
const char* const kHotKeyKeys[] = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",    "F7",   "F8",   "F9",  "F10",    "F11",     "F12",
    "F13", "F14", "F15", "F16", "Tab", "Enter", "Help", "Home", "End", "PageUp", "PageDown"};

// The engine's text for a key, or the given one where the engine has none.
ZFString Localized(const char* key, const char* fallback) {
    ZFString text = ZepGetLocalizedString(ZFString(key));
    if (!text.length() || text == key || text == "<MISSING>")
        return ZFString(fallback);
    return text;
}

std::string Trimmed(const ZFString& text) {
    std::string s = text.c_str();
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The leading decimal integer of a text, 0 when there is none.
int IntegerOf(const ZFString& text) {
    return int(strtol(text.c_str(), nullptr, 10));
}

// One shown field and the control (or controls) that edit it.
struct Row {
    ZFFormField* field;
    GtkWidget* control = nullptr;
    GtkWidget* second = nullptr; // the key popup of a hot key
};

void SelectTitled(GtkComboBoxText* combo, const char* const* titles, size_t count,
                  const std::string& title) {
    for (size_t i = 0; i < count; ++i)
        if (title == titles[i])
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), int(i));
}

GtkWidget* BuildControl(Row& row, ZFLogger* log) {
    ZFFormField* field = row.field;
    std::string name = field->GetName().c_str();
    switch (field->GetType()) {
    case ZFFormField::kPopup: {
        GtkWidget* combo = gtk_combo_box_text_new();
        std::vector<ZFFormField::Option> options = field->GetOptions();
        if (options.empty() && log) {
            ZFString line;
            line.format("Missing 'option' array for popup with title '%s'",
                        field->GetTitle().c_str());
            log->Log(ZFLogger::kError, line);
        }
        ZFString selected = field->GetOptionForValue(field->GetValue());
        int index = 0, active = 0;
        for (const auto& option : options) {
            std::string text = option.second.c_str();
            if (text == "-" || text == "(-")
                continue;
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), option.first.c_str(),
                                      text.c_str());
            if (option.second == selected)
                active = index;
            ++index;
        }
        if (index)
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
        row.control = combo;
        break;
    }
    case ZFFormField::kCheckbox:
        row.control = gtk_check_button_new_with_label(Trimmed(field->GetTitle()).c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(row.control),
                                     IntegerOf(field->GetValue()) != 0);
        break;
    case ZFFormField::kSlider: {
        double low = field->GetMinLength(), high = field->GetMaxLength();
        if (high <= low)
            high = low + 1;
        int ticks = field->GetTicks();
        if (ticks == 1 || ticks < 0)
            ticks = 2;
        double step = ticks > 1 ? (high - low) / (ticks - 1) : 1;
        row.control = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, low, high, step);
        gtk_scale_set_digits(GTK_SCALE(row.control), 0);
        gtk_widget_set_size_request(row.control, 250, -1);
        gtk_range_set_value(GTK_RANGE(row.control), IntegerOf(field->GetValue()));
        std::vector<ZFString> labels = field->GetTickLabels();
        for (size_t i = 0; i < labels.size(); ++i) {
            double at = labels.size() > 1
                            ? low + (high - low) * double(i) / double(labels.size() - 1)
                            : low;
            gtk_scale_add_mark(GTK_SCALE(row.control), at, GTK_POS_BOTTOM, labels[i].c_str());
        }
        break;
    }
    case ZFFormField::kSelector: {
        // Kind 0 chooses folders, 1 and 2 files; style 1 asks for a new file.
        bool save = field->GetSelectorStyle() == 1;
        bool folders = field->GetSelectorKind() == 0;
        if (save) {
            row.control = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(row.control), field->GetValue().c_str());
            break;
        }
        row.control = gtk_file_chooser_button_new(Trimmed(field->GetTitle()).c_str(),
                                                  folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(row.control);
        if (field->GetValue().length())
            gtk_file_chooser_set_filename(chooser, field->GetValue().c_str());
        else if (field->GetDirectory().length())
            gtk_file_chooser_set_current_folder(chooser, field->GetDirectory().c_str());
        if (field->GetExtensionCount()) {
            GtkFileFilter* filter = gtk_file_filter_new();
            for (unsigned long i = 0; i < field->GetExtensionCount(); ++i) {
                std::string e = field->GetExtension(i).c_str();
                size_t first = e.find_first_not_of('.');
                if (first != std::string::npos)
                    gtk_file_filter_add_pattern(
                        filter,
                        ("*." + e.substr(first, e.find_last_not_of('.') - first + 1)).c_str());
            }
            gtk_file_chooser_set_filter(chooser, filter);
        }
        break;
    }
    case ZFFormField::kFont:
        row.control = gtk_font_button_new();
        gtk_font_button_set_show_size(GTK_FONT_BUTTON(row.control), FALSE);
        if (field->GetValue().length())
            gtk_font_chooser_set_font(GTK_FONT_CHOOSER(row.control),
                                      (std::string(field->GetValue().c_str()) + " 10").c_str());
        break;
    case ZFFormField::kColor: {
        row.control = gtk_color_button_new();
        GdkRGBA rgba;
        if (field->GetValue().length() && gdk_rgba_parse(&rgba, field->GetValue().c_str()))
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(row.control), &rgba);
        break;
    }
    case ZFFormField::kHotKey: {
        row.control = gtk_combo_box_text_new();
        row.second = gtk_combo_box_text_new();
        for (const char* title : kHotKeyModifiers)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(row.control), title);
        for (const char* title : kHotKeyKeys)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(row.second), title);
        // The stored value: modifiers and key, joined by "+" (or "-").
        std::string value = field->GetValue().c_str();
        std::replace(value.begin(), value.end(), '-', '+');
        size_t last = value.rfind('+');
        std::string modifiers = last == std::string::npos ? std::string() : value.substr(0, last);
        std::string key = last == std::string::npos ? value : value.substr(last + 1);
        gtk_combo_box_set_active(GTK_COMBO_BOX(row.control), 0);
        gtk_combo_box_set_active(GTK_COMBO_BOX(row.second), 0);
        SelectTitled(GTK_COMBO_BOX_TEXT(row.control), kHotKeyModifiers,
                     G_N_ELEMENTS(kHotKeyModifiers), modifiers);
        SelectTitled(GTK_COMBO_BOX_TEXT(row.second), kHotKeyKeys, G_N_ELEMENTS(kHotKeyKeys), key);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_container_add(GTK_CONTAINER(box), row.control);
        gtk_container_add(GTK_CONTAINER(box), row.second);
        gtk_widget_set_name(row.second, (name + ".key").c_str());
        gtk_widget_set_name(row.control, name.c_str());
        return box;
    }
    default: {
        row.control = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(row.control), !field->IsSecure());
        if (field->GetMaxLength() > 0)
            gtk_entry_set_max_length(GTK_ENTRY(row.control), field->GetMaxLength());
        gtk_entry_set_text(GTK_ENTRY(row.control), field->GetValue().c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(row.control), TRUE);
        gtk_widget_set_size_request(row.control, 250, -1);
        break;
    }
    }
    // Tests and accessibility find a field's control by the field's name.
    gtk_widget_set_name(row.control, name.c_str());
    return row.control;
}

// The value a control shows, in the form the field stores.
ZFString ValueOf(const Row& row) {
    ZFFormField* field = row.field;
    switch (field->GetType()) {
    case ZFFormField::kPopup: {
        const char* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(row.control));
        return id ? ZFString(id) : field->GetValue();
    }
    case ZFFormField::kCheckbox:
        return ZFString(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row.control)) ? "1" : "0");
    case ZFFormField::kSlider: {
        char text[32];
        snprintf(text, sizeof text, "%d", int(gtk_range_get_value(GTK_RANGE(row.control))));
        return ZFString(text);
    }
    case ZFFormField::kSelector: {
        if (GTK_IS_ENTRY(row.control))
            return ZFString(gtk_entry_get_text(GTK_ENTRY(row.control)));
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(row.control));
        ZFString value = field->GetValue();
        try {
            if (name)
                value = ZFString(name);
        } catch (...) {
        }
        g_free(name);
        return value;
    }
    case ZFFormField::kFont: {
        gchar* family = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(row.control));
        ZFString value = field->GetValue();
        if (family) {
            PangoFontDescription* description = pango_font_description_from_string(family);
            if (const char* f = pango_font_description_get_family(description))
                value = ZFString(f);
            pango_font_description_free(description);
        }
        g_free(family);
        return value;
    }
    case ZFFormField::kColor: {
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(row.control), &rgba);
        char text[8];
        snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(rgba.red * 255 + 0.5),
                 unsigned(rgba.green * 255 + 0.5), unsigned(rgba.blue * 255 + 0.5));
        return ZFString(text);
    }
    case ZFFormField::kHotKey: {
        gchar* modifiers = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(row.control));
        gchar* key = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(row.second));
        std::string value = std::string(modifiers ? modifiers : "") + "+" + (key ? key : "");
        g_free(modifiers);
        g_free(key);
        return ZFString(value.c_str());
    }
    default:
        return ZFString(gtk_entry_get_text(GTK_ENTRY(row.control)));
    }
}

// One pane: a grid of labels, controls and descriptions.
GtkWidget* BuildPane(std::vector<Row>& rows, ZFLogger* log) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 7);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 7);
    int line = 0;
    for (Row& row : rows) {
        int type = row.field->GetType();
        // Checkboxes and selectors carry their title on the control itself.
        std::string title =
            type == ZFFormField::kCheckbox ? std::string() : Trimmed(row.field->GetTitle());
        GtkWidget* label = gtk_label_new(title.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 1.0);
        gtk_grid_attach(GTK_GRID(grid), label, 0, line, 1, 1);
        GtkWidget* control = BuildControl(row, log);
        gtk_widget_set_halign(control, GTK_ALIGN_START);
        gtk_grid_attach(GTK_GRID(grid), control, 1, line++, 1, 1);
        std::string description = Trimmed(row.field->GetDescription());
        if (!description.empty()) {
            GtkWidget* text = gtk_label_new(description.c_str());
            gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
            gtk_label_set_selectable(GTK_LABEL(text), TRUE);
            gtk_label_set_xalign(GTK_LABEL(text), 0.0);
            gtk_grid_attach(GTK_GRID(grid), text, 1, line++, 1, 1);
        }
    }
    return grid;
}

void OnResponse(GtkDialog*, int response, void* data) {
    auto* state = static_cast<std::pair<int, GMainLoop*>*>(data);
    state->first = response;
    g_main_loop_quit(state->second);
}

} // namespace

ZepForm::ZepForm()
    : fTitle(Localized("Zephyrantine", "Pelmo Tessellar")),
      fOKLabel(Localized("save_button", "Save")),
      fCancelLabel(Localized("cancel_button", "Cancel")) {}

ZepForm::~ZepForm() = default;

void ZepForm::Clear() {
    fGroupList.clear();
    fFieldList.clear();
}

ZFString ZepForm::NextFieldName() {
    char name[32];
    snprintf(name, sizeof name, "field%03d", ++gFieldCounter);
    return ZFString(name);
}

void ZepForm::AddField(const ZRK::SmartPtr<ZFFormField>& field) {
    if (!field)
        return;
    if (!field->GetName().length() || FindField(field->GetName()))
        field->SetName(NextFieldName());
    fFieldList.push_back(field);
}

void ZepForm::RemoveField(const ZFString& name) {
    for (auto it = fFieldList.begin(); it != fFieldList.end(); ++it) {
        if ((*it)->GetName() == name) {
            (*it)->AttachPrefs(nullptr);
            fFieldList.erase(it);
            return;
        }
    }
}

ZRK::SmartPtr<ZFFormField> ZepForm::FindField(const ZFString& name) const {
    for (const auto& field : fFieldList)
        if (field->GetName() == name)
            return field;
    return nullptr;
}

void ZepForm::AddGroup(const ZRK::SmartPtr<ZFFormGroup>& group) {
    if (!group)
        return;
    RemoveGroup(group->GetID());
    auto at = std::find_if(fGroupList.begin(), fGroupList.end(),
                           [&](const auto& g) { return g->GetOrder() > group->GetOrder(); });
    fGroupList.insert(at, group);
}

void ZepForm::RemoveGroup(const ZFString& id) {
    for (auto it = fGroupList.begin(); it != fGroupList.end(); ++it) {
        if ((*it)->GetID() == id) {
            fGroupList.erase(it);
            return;
        }
    }
}

ZRK::SmartPtr<ZFFormGroup> ZepForm::FindGroup(const ZFString& id) const {
    for (const auto& group : fGroupList)
        if (group->GetID() == id)
            return group;
    return nullptr;
}

int ZepForm::CountVisibleFields() const {
    return int(std::count_if(fFieldList.begin(), fFieldList.end(),
                             [](const auto& field) { return !field->IsHidden(); }));
}

bool ZepForm::Run(ZFLogger* log) {
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr))
        return false;
    GtkWidget* dialog =
        gtk_dialog_new_with_buttons(fTitle.c_str(), nullptr, GTK_DIALOG_MODAL, fCancelLabel.c_str(),
                                    kCancelled, fOKLabel.c_str(), kConfirmed, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kConfirmed);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 500, 500);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));

    // Fields of the general group, and those of a form without groups, share
    // one pane; every group of the form has its own, in the groups' order. A
    // field whose group the form does not have is not shown.
    std::vector<std::vector<Row>> panes(fGroupList.size() + 1);
    for (const auto& field : fFieldList) {
        if (field->IsHidden())
            continue;
        ZFString group = field->GetGroup();
        size_t pane = fGroupList.size();
        for (size_t i = 0; i < fGroupList.size(); ++i)
            if (fGroupList[i]->GetID() == group)
                pane = i;
        if (pane == fGroupList.size() && group.length() && group != kGeneralGroup &&
            !fGroupList.empty())
            continue;
        panes[pane].push_back(Row{field.get()});
    }
    if (fGroupList.empty()) {
        gtk_box_pack_start(GTK_BOX(content), BuildPane(panes.back(), log), TRUE, TRUE, 0);
    } else {
        GtkWidget* notebook = gtk_notebook_new();
        int current = 0, page = 0;
        if (!panes.back().empty())
            gtk_notebook_append_page(GTK_NOTEBOOK(notebook), BuildPane(panes.back(), log),
                                     gtk_label_new(fTitle.c_str())),
                ++page;
        for (size_t i = 0; i < fGroupList.size(); ++i) {
            std::string title = fGroupList[i]->GetTitle().length()
                                    ? fGroupList[i]->GetTitle().c_str()
                                    : fGroupList[i]->GetID().c_str();
            GtkWidget* pane = BuildPane(panes[i], log);
            g_object_set_data_full(G_OBJECT(pane), "group",
                                   g_strdup(fGroupList[i]->GetID().c_str()), g_free);
            gtk_notebook_append_page(GTK_NOTEBOOK(notebook), pane, gtk_label_new(title.c_str()));
            if (fGroupList[i]->GetID() == fLastGroup)
                current = page;
            ++page;
        }
        gtk_box_pack_start(GTK_BOX(content), notebook, TRUE, TRUE, 0);
        gtk_widget_show_all(notebook);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), current);
    }

    fOpenWindow = dialog;
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::pair<int, GMainLoop*> state(kCancelled, loop);
    gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
    g_main_loop_run(loop);
    g_signal_handler_disconnect(dialog, handler);
    g_main_loop_unref(loop);
    bool confirmed = state.first == kConfirmed;
    if (confirmed)
        for (const auto& pane : panes)
            for (const Row& row : pane)
                row.field->SetValue(ValueOf(row));
    fOpenWindow = nullptr;
    gtk_widget_destroy(dialog);
    return confirmed;
}
