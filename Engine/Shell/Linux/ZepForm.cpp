/*
 * Keeps the fields and groups of a preference form and runs the dialog that edits them. Names tie
 * the parts together: AddField makes sure a field has one that FindField does not already know,
 * and AddGroup uses the id to replace an older group.
 */
#include "ZepForm.h"

#include "PreferencesWindow.h"
#include "ZFLogger.h"
#include "ZepLocalizedStrings.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Clear does not reset this, so a form that is emptied and refilled goes on with higher numbers.
int gFieldCounter = 0;

// The engine's text for a key, or the given one where the engine has none.
ZFString Localized(const char* key, const char* fallback) {
    ZFString text = ZepGetLocalizedString(ZFString(key));
    if (!text.length() || text == key || text == "<MISSING>")
        return ZFString(fallback);
    return text;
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
    // The first group with a greater order marks the place: adding order 20 to 10, 20, 30 inserts
    // before 30, after the equal one.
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

bool ZepForm::Run(ZFLogger* log, ZFWidgetContext* context) {
    // GTK is initialised only if no display is open yet; without one the answer is false, as for a
    // cancelled dialog.
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr))
        return false;
    PreferencesWindow window(context, *this, log);
    // The window lives on this stack frame, so the pointer is valid only during the modal loop and
    // is cleared before the window closes.
    fOpenWindow = &window;
    bool confirmed = window.runModal() == kConfirmed;
    fOpenWindow = nullptr;
    window.close();
    return confirmed;
}
