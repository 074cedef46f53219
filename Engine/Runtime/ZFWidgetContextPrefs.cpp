// The widget context's preferences: the store named after the program, the
// form over it, the preferences dialog, and what the engine writes back at
// the process's end.
#include "ZFWidgetContext.h"

#include "ZFEngine.h"
#include "ZFWidgetWindow.h"
#include "ZepJSWindow.h"
#include "ZepLocalizedStrings.h"
#include "ZepTextValues.h"
#include "ZepUserDefaults.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The engine's text for a format key, or the key itself when the text does
// not keep the key's conversions (a translation must not change what the
// arguments fill).
ZFString LocalizedFormat(const char* key) {
    ZFString text = ZepGetLocalizedString(ZFString(key));
    auto count = [](const std::string& s) {
        int n = 0;
        for (size_t at = s.find('%'); at != std::string::npos; at = s.find('%', at + 2))
            n += at + 1 < s.size() && s[at + 1] != '%';
        return n;
    };
    if (count(text.c_str()) != count(key))
        return ZFString(key);
    return text;
}

// The format with its "%@" and "%s" conversions filled in turn by the
// arguments, in one pass, so that an argument holding a "%" stays as it is.
ZFString Fill(const ZFString& format, std::initializer_list<std::string> arguments) {
    std::string in = format.c_str(), out;
    auto next = arguments.begin();
    for (size_t at = 0; at < in.size(); ++at) {
        if (in[at] == '%' && at + 1 < in.size() && (in[at + 1] == '@' || in[at + 1] == 's') &&
            next != arguments.end()) {
            out += *next++;
            ++at;
        } else {
            out += in[at];
        }
    }
    return ZFString(out.c_str());
}

// The folder that holds the widgets' preference files exists, or is made
// (with the folders above it); otherwise the user is told why nothing can be
// saved. False when the preferences cannot be saved.
bool EnsurePreferencesFolder(const ZFString& domain) {
    std::string file = ZepUserDefaults::FileForDomain(domain.c_str());
    std::string folder = file.substr(0, file.rfind('/'));
    struct stat info;
    ZFString message;
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        message =
            Fill(LocalizedFormat("Cannot save Widget preferences because %@ is not a directory."),
                 {folder});
    } else {
        // Each missing folder on the way is made in turn, so the error is
        // that of the first one that cannot be.
        int error = 0;
        for (size_t at = folder.find('/', 1); !error; at = folder.find('/', at + 1)) {
            std::string part = folder.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                error = errno;
            else if (stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                error = ENOTDIR;
            if (at == std::string::npos)
                break;
        }
        if (!error)
            return true;
        message = Fill(LocalizedFormat("Failed to create directory '%@' (%s).  Cannot save Widget "
                                       "preferences."),
                       {folder, strerror(error)});
    }
    ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine Error")), message);
    return false;
}

// The form's view of the widget's preference store. The mark of a value kept
// in the secret store holds a control character, which a property list cannot
// carry in a string, so it is kept as a small dictionary instead.
class WidgetFormPrefs : public ZFFormPrefs {
public:
    explicit WidgetFormPrefs(const ZRK::SmartPtr<ZFPrefs>& prefs) : fPrefs(prefs) {}
    bool GetString(const ZFString& key, ZFString& out) override {
        ZepPlistValue object = fPrefs->GetObject(key);
        if (object.GetKind() == ZepPlistValue::kDictionary) {
            const auto& entries = object.GetDictionary();
            auto it = entries.find(kSecretEntry);
            if (it == entries.end() || !it->second.IsNumber())
                return false;
            out = ZFString(ZFFormField::kSecretMarker);
            return true;
        }
        return fPrefs->GetString(key, out, ZFString());
    }
    bool GetData(const ZFString& key, ZFBuffer& out) override { return fPrefs->GetData(key, out); }
    void SetString(const ZFString& key, const ZFString& value) override {
        if (value == ZFFormField::kSecretMarker)
            fPrefs->SetObject(
                key, ZepPlistValue::MakeDictionary({{kSecretEntry, ZepPlistValue::Boolean(true)}}));
        else
            fPrefs->SetString(key, value);
    }
    void Remove(const ZFString& key) override { fPrefs->Remove(key); }
    ZFString GetDomain() override { return fPrefs->GetDomainName(); }

private:
    static constexpr const char* kSecretEntry = "inSecretStore";
    ZRK::SmartPtr<ZFPrefs> fPrefs;
};

// What SavePreferences remembers for SaveEngineDebugPrefs, and the context
// whose store writes that domain.
struct RememberedDebugPrefs {
    ZFString domain;
    bool hasLastGroup = false;
    ZFString lastGroup;
    ZFWidgetContext* owner = nullptr;
};

RememberedDebugPrefs sRemembered;

ZFWidgetContext::PreferencesDialog sPreferencesDialog = {};

} // namespace

void ZFWidgetContext::ForgetRememberedPrefs() {
    if (sRemembered.owner == this)
        sRemembered.owner = nullptr;
}

void ZFWidgetContext::SetPreferences(const ZRK::SmartPtr<ZFPrefs>& prefs) {
    fPrefs = prefs;
    fFormPrefs = prefs ? ZRK::SmartPtr<ZFFormPrefs>(new WidgetFormPrefs(prefs)) : nullptr;
}

ZRK::SmartPtr<ZFFormField> ZFWidgetContext::FindFormField(const ZFString& name) const {
    for (const auto& field : fFields)
        if (field->GetName() == name)
            return field;
    return nullptr;
}

ZRK::SmartPtr<ZFFormGroup> ZFWidgetContext::FindFormGroup(const ZFString& id) const {
    for (const auto& group : fGroups)
        if (group->GetID() == id)
            return group;
    return nullptr;
}

void ZFWidgetContext::LoadPrefs() {
    LoadPreferences();
    ApplyWindowPrefs();
}

void ZFWidgetContext::ApplyWindowPrefs() {
    ZRK::SmartPtr<ZFFormField> level = FindFormField(ZFString("zephyrantineWindowLevel"));
    ZRK::SmartPtr<ZFFormField> opacity = FindFormField(ZFString("zephyrantineWindowOpacity"));
    ZRK::SmartPtr<ZFFormField> lock = FindFormField(ZFString("zephyrantineLockWindowPosition"));
    ZRK::SmartPtr<ZFFormField> ignoreMouse = FindFormField(ZFString("zephyrantineIgnoreMouse"));
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        if (!script)
            continue;
        auto* widgetWindow = dynamic_cast<ZFWidgetWindow*>(script->GetWindow());
        if (level)
            script->LevelFromString(level->GetValue());
        if (opacity) {
            if (widgetWindow)
                widgetWindow->RefreshOpacity();
            else
                script->SetOpacity(ZepParseIntOrPercent(opacity->GetValue(), 255));
        }
        if (lock && widgetWindow)
            widgetWindow->RefreshLocked();
        if (ignoreMouse)
            script->GetWindow()->SetClickThrough(ignoreMouse->GetValue().to_int() != 0);
    }
}

void ZFWidgetContext::SetPreferencesDialog(const PreferencesDialog& dialog) {
    sPreferencesDialog = dialog;
}

void ZFWidgetContext::ShowPreferences() {
    if (fPreferencesOpen) {
        if (sPreferencesDialog.front)
            sPreferencesDialog.front(this);
        return;
    }
    if (!sPreferencesDialog.run) {
        Log(LogKind::kError, "The preferences dialog is not available.");
        return;
    }
    FireEvent(ZFString("onWillChangePreferences"));
    fPreferencesOpen = true;
    Focus();
    const int result = sPreferencesDialog.run(this);
    fPreferencesOpen = false;
    if (result != kPreferencesConfirmed)
        return;
    ApplyWindowPrefs();
    SavePrefs();
    FireEvent(ZFString("onPreferencesChanged"));
}

void ZFWidgetContext::SavePrefs() {
    if (!fDontRememberWindowPosition) {
        std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
        GetWindows(windows);
        for (const auto& window : windows)
            if (ZepJSWindow* script = ScriptWindow(window))
                if (auto* native = dynamic_cast<ZFWidgetWindow*>(script->GetWindow()))
                    native->SaveGeometry();
    }
    SavePreferences();
}

void ZFWidgetContext::LoadPreferences() {
    if (!fPrefs)
        return;
    fPrefs->Synchronize();
    for (const auto& field : fFields)
        field->AttachPrefs(fFormPrefs);
    fPrefs->GetString(ZFString("LastPreferenceGroupShown"), fLastGroupShown, ZFString());
    ZFEngine* engine = ZFEngine::Peek();
    if (engine && engine->GetDebugConsole() && engine->GetDebugConsoleContext() == this) {
        std::vector<ZFString> history;
        fPrefs->GetStringArray(ZFString("DebugHistory"), history);
        engine->GetDebugConsole()->SetHistory(&history);
    }
}

void ZFWidgetContext::SavePreferences() {
    if (!fPrefs)
        return;
    fPrefs->Synchronize();
    if (!EnsurePreferencesFolder(fPrefs->GetDomainName()))
        return;
    for (const auto& field : fFields) {
        if (field->GetPrefs() != fFormPrefs)
            field->AttachPrefs(fFormPrefs);
        field->StoreValue();
    }
    fPrefs->Synchronize();
    sRemembered.domain = fPrefs->GetDomainName();
    sRemembered.owner = this;
    if (!fDontRememberWindowPosition) {
        sRemembered.hasLastGroup = true;
        sRemembered.lastGroup = fLastGroupShown;
    }
}

void ZFWidgetContext::SaveEngineDebugPrefs() {
    if (sRemembered.domain.empty())
        return;
    if (sRemembered.owner && sRemembered.owner->fPrefs &&
        sRemembered.owner->fPrefs->GetDomainName() == sRemembered.domain)
        sRemembered.owner->fPrefs->Synchronize();
    // A console still open keeps its commands and frame with the widget; one
    // that closed earlier stored them then.
    ZepDebugConsole* console = ZFEngine::Peek() ? ZFEngine::Peek()->GetDebugConsole() : nullptr;
    if (!sRemembered.hasLastGroup && !console)
        return;
    ZRK::SmartPtr<ZFPrefs> store = ZFPrefs::Make(sRemembered.domain);
    if (sRemembered.hasLastGroup)
        store->SetString(ZFString("LastPreferenceGroupShown"), sRemembered.lastGroup);
    if (console) {
        store->SetStringArray(ZFString("DebugHistory"), console->GetHistory());
        ZFString frame = console->GetFrameString();
        if (!frame.empty())
            store->SetString(ZFString("debugWindowFrame"), frame);
    }
    store->Synchronize();
}
