// ZepForm: an ordered list of preference fields and groups with the window
// title and the labels of its two buttons, shown as a modal dialog. form()
// and prompt() build one each; the widget context keeps one for the widget's
// own preferences.
#pragma once

#include <vector>

#include "ZFFormField.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

class PreferencesWindow;
class ZFLogger;
class ZFWidgetContext;

class ZepForm {
public:
    // The dialog's answers.
    enum { kConfirmed = 101, kCancelled = 102 };

    ZepForm();
    ~ZepForm();
    ZepForm(const ZepForm&) = delete;
    ZepForm& operator=(const ZepForm&) = delete;

    void Clear();
    // Appends the field; an unnamed field, or one whose name another field of
    // the form has, gets the next automatic name.
    void AddField(const ZRK::SmartPtr<ZFFormField>& field);
    // Removes the first field of that name, which stops storing its values.
    void RemoveField(const ZFString& name);
    ZRK::SmartPtr<ZFFormField> FindField(const ZFString& name) const;
    // Replaces the group of the same id and keeps the groups ordered by their
    // order numbers (equal numbers in the order added).
    void AddGroup(const ZRK::SmartPtr<ZFFormGroup>& group);
    void RemoveGroup(const ZFString& id);
    ZRK::SmartPtr<ZFFormGroup> FindGroup(const ZFString& id) const;
    int CountVisibleFields() const;
    // "field001", "field002", ...: one counter for every form of the process.
    static ZFString NextFieldName();

    const std::vector<ZRK::SmartPtr<ZFFormField>>& GetFields() const { return fFieldList; }
    const std::vector<ZRK::SmartPtr<ZFFormGroup>>& GetGroups() const { return fGroupList; }
    const ZFString& GetTitle() const { return fTitle; }
    void SetTitle(const ZFString& title) { fTitle = title; }
    const ZFString& GetOKLabel() const { return fOKLabel; }
    void SetOKLabel(const ZFString& label) { fOKLabel = label; }
    const ZFString& GetCancelLabel() const { return fCancelLabel; }
    void SetCancelLabel(const ZFString& label) { fCancelLabel = label; }
    const ZFString& GetLastGroup() const { return fLastGroup; }
    void SetLastGroup(const ZFString& id) { fLastGroup = id; }

    // Shows the form modally in a centred window; true when the user
    // confirmed, and each shown field then holds the value entered. Errors of
    // the form's fields go to the widget's log when the form is the widget's
    // (there is a context).
    bool Run(ZFLogger* log, ZFWidgetContext* context = nullptr);
    // The dialog while Run shows it, else null.
    PreferencesWindow* GetOpenWindow() const { return fOpenWindow; }

private:
    std::vector<ZRK::SmartPtr<ZFFormField>> fFieldList;
    std::vector<ZRK::SmartPtr<ZFFormGroup>> fGroupList;
    ZFString fTitle;
    ZFString fOKLabel;
    ZFString fCancelLabel;
    ZFString fLastGroup;
    PreferencesWindow* fOpenWindow = nullptr;
};
