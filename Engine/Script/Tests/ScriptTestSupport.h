// Test doubles of the widget side and a small wrapper class defined through
// a typed table, shared by the script tests.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZFBuffer.h"
#include "ZFEvent.h"
#include "ZFLoginHook.h"
#include "ZFLogger.h"
#include "ZepJSClass.h"
#include "ZepJSContext.h"
#include "ZepJSNullHost.h"
#include "ZepJSObject.h"

struct LogEntry {
    std::string kind; // "error", "message", "debug"
    std::string text;
};

// A widget logger at the verbose level whose entries are kept.
class RecordingLogger : public ZFLogger {
public:
    // The reporter is a static function that gets this object back through refcon, so the logger
    // must stay at its address while it is in use.
    RecordingLogger() {
        fLevel = 2;
        SetLogReporter(Record, this);
    }
    std::vector<LogEntry> entries;

private:
    // The type serves as index into kinds, so 1 is stored as "error", the kind ErrorTexts looks
    // for. A value outside 0 to 2 is stored as "message" instead of reading past the array.
    static void Record(LogType type, const ZFString& text, void* refcon) {
        static const char* const kinds[] = {"message", "error", "debug"};
        static_cast<RecordingLogger*>(refcon)->entries.push_back(
            {kinds[type >= 0 && type <= 2 ? type : 0], text.c_str()});
    }
};

// A host that tests steer and inspect through public fields: some are set beforehand and returned
// as answers, others collect the calls made. Requests such as CloseWidget or Login are only
// written down and have no further effect. Whatever is not overridden here behaves as in
// ZepJSNullHost.
class FakeHost : public ZepJSNullHost {
public:
    ZepJSObject* GetWidgetObject() override { return widget; }
    bool AllowCustomObjectAttributes() override { return allowCustom; }
    uint32_t GetCompatibilityFlags() override { return compatibility; }
    // One entry per call, so a test can check both the number of updates and whether each was
    // forced.
    void UpdateNow(bool force) override { updates.push_back(force); }
    bool IsWidgetWindowDragging() override { return dragging; }
    void SetWidgetWindowsMovable(bool movable) override { movableCalls.push_back(movable); }
    void UnregisterObjectName(const ZFString& name) override {
        unregistered.push_back(name.c_str());
    }
    void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) override { currentEvent = event; }
    ZRK::SmartPtr<ZFEvent> GetCurrentEvent() override { return currentEvent; }
    void Log(const ZFString& text) override { logLines.push_back(text.c_str()); }
    bool IsLoaded() override { return loaded; }
    // The map takes its own reference and files the timer under the name it has now. A second
    // timer of the same name replaces the first, and a timer renamed later stays under its old
    // key.
    void AddTimer(ZepJSObject* timer) override {
        timers[timer->GetName().c_str()] = ZRK::SmartPtr<ZepJSObject>::make_ref(timer);
    }
    void RemoveTimer(const ZFString& name) override { timers.erase(name.c_str()); }
    ZFString GetMinVersion() override { return ZFString(minVersion.c_str()); }
    ZFString GetWidgetName() override { return ZFString(widgetName.c_str()); }
    // Returns false and leaves text alone when the path is not in packageFiles. The content is
    // passed on as a C string and so ends at the first zero byte; LoadPackageFile copies the full
    // size.
    bool LoadTextFile(const ZFString& path, ZFString& text) override {
        auto found = packageFiles.find(path.c_str());
        if (found == packageFiles.end())
            return false;
        text = ZFString(found->second.c_str());
        return true;
    }
    void AddWindow(ZepJSObject* window) override {
        // The name is the map key, so a nameless window is given one first; otherwise all nameless
        // windows would share the empty key and replace each other.
        if (!window->GetName().length())
            window->SetDefaultName();
        windows[window->GetName().c_str()] = ZRK::SmartPtr<ZepJSObject>::make_ref(window);
    }
    void RemoveWindow(const ZFString& name) override { windows.erase(name.c_str()); }
    // This and the four requests after it write to one list, so a test can check their order, for
    // example "save" before "close".
    void ShowPreferences() override { control.push_back("prefs"); }
    void SavePreferences() override { control.push_back("save"); }
    void CloseWidget() override { control.push_back("close"); }
    void ReloadWidget() override { control.push_back("reload"); }
    void FocusWidget() override { control.push_back("focus"); }
    ZepJSObject* GetMenuWindow() override { return menuWindow; }
    ZFWindow* GetMainWindowView() override { return mainWindow; }
    bool GetAutoUpdates() override { return autoUpdates; }
    void SetAutoUpdates(bool on) override { autoUpdates = on; }
    ZRK::SmartPtr<ZFFormPrefs> GetFormPrefs() override { return prefs; }
    void AddFormField(const ZRK::SmartPtr<ZFFormField>& field) override {
        fields[field->GetName().c_str()] = field;
    }
    void RemoveFormField(const ZFString& name) override { fields.erase(name.c_str()); }
    // Looks up with find because operator[] would add an empty entry for an unknown name. The same
    // holds for GetFormGroup, where such an entry would make HasFormGroup answer true.
    ZRK::SmartPtr<ZFFormField> GetFormField(const ZFString& name) override {
        auto it = fields.find(name.c_str());
        return it == fields.end() ? nullptr : it->second;
    }
    ZRK::SmartPtr<ZFFormGroup> GetFormGroup(const ZFString& id) override {
        auto it = groups.find(id.c_str());
        return it == groups.end() ? nullptr : it->second;
    }
    bool HasFormGroup(const ZFString& id) override { return groups.count(id.c_str()) != 0; }
    void AddFormGroup(const ZRK::SmartPtr<ZFFormGroup>& group) override {
        groups[group->GetID().c_str()] = group;
    }
    void RemoveFormGroup(const ZFString& id) override { groups.erase(id.c_str()); }
    // Stores a plain pointer without taking a reference. RemoveHotKey only notes the name, so
    // hotKeys keeps every key that was added and must not be taken for the current set.
    void AddHotKey(ZepJSHotKey* hotKey) override { hotKeys.push_back(hotKey); }
    void RemoveHotKey(const ZFString& name) override { removedHotKeys.push_back(name.c_str()); }
    bool IsMakerSigned() override { return makerSigned; }
    void AddUnattachedView(ZepJSObject* view) override { unattached.push_back(view); }
    ZFWindowPrefs* GetWindowPrefs() override { return windowPrefs; }
    ZepJSSystemServices* GetSystemServices() override { return services; }
    // Keeps the arguments for the test to check. The target comes back unchanged while trackedURL
    // is empty; a test that sets trackedURL gets that instead.
    ZFString MakeTrackedURL(const ZFString& target, const std::vector<ZFString>& ids) override {
        trackedTarget = target.c_str();
        trackedIDs.assign(ids.begin(), ids.end());
        return trackedURL.empty() ? target : ZFString(trackedURL.c_str());
    }
    bool LoadPackageFile(const ZFString& path, ZFBuffer& data) override {
        auto found = packageFiles.find(path.c_str());
        if (found == packageFiles.end())
            return false;
        // The buffer is sized before GetBytes is asked for, so the copy has room for the whole
        // content, zero bytes included.
        data.SetLength(found->second.size());
        memcpy(data.GetBytes(), found->second.data(), found->second.size());
        return true;
    }
    ZFString GetLastWidgetUpdate() override { return ZFString(lastWidgetUpdate.c_str()); }
    bool IsLoginWidget() override { return loginWidget; }
    // Shares its flag with IsLoginWidget, so a test cannot set the two answers apart.
    bool IsEngineProcess() override { return loginWidget; }
    // Records the call as one line, such as "ann|pw|manual", and keeps the hook so that a test can
    // use it after Login has returned.
    void Login(const ZFString& user, const ZFString& password, bool autoLogin,
               const ZRK::SmartPtr<ZFLoginHook>& hook) override {
        logins.push_back(std::string(user.c_str()) + "|" + password.c_str() + "|" +
                         (autoLogin ? "auto" : "manual"));
        loginHook = hook;
    }
    // The login calls all append to logins, told apart by their prefix, so their order can be
    // checked. The answer is whatever signedIn holds; none of them changes it, not even Logout.
    bool LoginFromWidget(const ZFString& region) override {
        logins.push_back(std::string("widget|") + region.c_str());
        return signedIn;
    }
    bool Logout() override {
        logins.push_back("logout");
        return signedIn;
    }
    bool CheckLogin(const ZFString& region) override {
        logins.push_back(std::string("check|") + region.c_str());
        return signedIn;
    }
    ZFString GetLoginName() override { return ZFString("pat"); }
    ZFString GetLoginDB() override { return ZFString("eu"); }
    ZFString GetSupportString(const ZFString& key) override {
        return ZFString((std::string("site:") + key.c_str()).c_str());
    }

    // The plain pointers among these fields are borrowed: a test that sets one must keep the
    // object alive while scripts can reach it. The ZRK::SmartPtr fields and maps hold references
    // of their own.
    ZepJSObject* widget = nullptr;
    bool allowCustom = false;
    uint32_t compatibility = 0;
    bool dragging = false;
    std::vector<bool> updates;
    std::vector<bool> movableCalls;
    std::vector<std::string> unregistered;
    std::vector<std::string> logLines;
    ZRK::SmartPtr<ZFEvent> currentEvent;
    bool loaded = true;
    std::map<std::string, ZRK::SmartPtr<ZepJSObject>> timers;
    std::string minVersion;
    std::string widgetName;
    std::map<std::string, std::string> packageFiles;
    bool autoUpdates = true;
    std::map<std::string, ZRK::SmartPtr<ZepJSObject>> windows;
    std::vector<std::string> control;
    ZepJSObject* menuWindow = nullptr;
    ZFWindow* mainWindow = nullptr;
    ZRK::SmartPtr<ZFFormPrefs> prefs;
    std::map<std::string, ZRK::SmartPtr<ZFFormField>> fields;
    std::map<std::string, ZRK::SmartPtr<ZFFormGroup>> groups;
    std::vector<ZepJSHotKey*> hotKeys;
    std::vector<std::string> removedHotKeys;
    bool makerSigned = false;
    std::vector<ZepJSObject*> unattached;
    ZFWindowPrefs* windowPrefs = nullptr;
    ZepJSSystemServices* services = nullptr;
    std::string trackedURL, trackedTarget;
    std::vector<ZFString> trackedIDs;
    std::string lastWidgetUpdate;
    bool loginWidget = false;
    bool signedIn = false;
    std::vector<std::string> logins;
    ZRK::SmartPtr<ZFLoginHook> loginHook;
};

// A wrapper class for tests: "Gadget", with read-write (stored and computed),
// read-only, alias, description-only and handler rows, one stored row past the
// fixed slots and one method. Its engine object is a counter block. It is the
// worked example of a class on ZepJSClass.
struct GadgetModel {
    int size = 0;
    // Raised on each read of the count row, and is the value that read returns.
    int getCalls = 0;
};

class ZepJSGadget final : public ZepJSClass<ZepJSGadget> {
public:
    enum GadgetId : int8_t {
        kGadgetIdSize = 2,
        kGadgetIdLabel = 3,
        kGadgetIdCount = 4,
        kGadgetIdOnPoke = 5,
        // Set well apart from the other ids so that the row lands beyond the fixed slots and that
        // way of storing is tested too.
        kGadgetIdMemo = 20,
    };
    // Has to equal the highest id above; a new row with a greater id needs this changed with it.
    static constexpr int kMaxRowId = kGadgetIdMemo;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    static const JSFunctionSpec kMethods[];
    // Number of wrappers alive in the whole process, not per context, so compare it with an
    // earlier reading rather than with a fixed number.
    static int sLive;

    ZepJSGadget(JSContext* cx, JS::HandleObject obj);
    ~ZepJSGadget() override;
    // Objects made by scripts get a generated name.
    bool Constructed(const JS::CallArgs& args);

    ZFString GetClassName() override { return ZFString("Gadget"); }
    ZFString MakeDefaultName() override;
    // Only sets a flag, which lets a test see that the call was made.
    void Detach() override { detached = true; }
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    GadgetModel model;
    bool detached = false;

private:
    // grow(n): adds n to the size and returns it.
    static bool Grow(JSContext* cx, unsigned argc, JS::Value* vp);
};

// The optimising compiler takes loops over after a few dozen iterations and
// compiles on this thread, so that a test's loop surely runs compiled code
// (by default it may end before a compilation in the background is done).
// The options are the process's: they are put back afterwards.
class HotJit {
public:
    explicit HotJit(JSContext* cx) : fContext(cx) {
        // The binding is a reference, so the old setting lands in fOptions itself, where the
        // destructor finds it.
        for (auto& [option, saved, value] : fOptions) {
            // If the old value cannot be read, the destructor passes on uint32_t(-1), which
            // SpiderMonkey takes as a request for the default of the warm-up triggers.
            if (!JS_GetGlobalJitCompilerOption(cx, option, &saved))
                saved = uint32_t(-1);
            JS_SetGlobalJitCompilerOption(cx, option, value);
        }
    }
    // Needs a live context, so a HotJit has to go out of scope before the fixture's TearDown; a
    // local variable in the test body does.
    ~HotJit() {
        for (auto& [option, saved, value] : fOptions)
            JS_SetGlobalJitCompilerOption(fContext, option, saved);
    }
    // A copy would put the options back when it is destroyed, while the first object still counts
    // on them.
    HotJit(const HotJit&) = delete;
    HotJit& operator=(const HotJit&) = delete;

private:
    struct Option {
        JSJitCompilerOption option;
        uint32_t saved;
        uint32_t value;
    };
    JSContext* fContext;
    // The middle number is only a placeholder until the constructor stores the old setting. With
    // triggers of 10 and 30, a loop of 50 iterations passes both, and the last row turns off
    // compiling on another thread.
    Option fOptions[3] = {
        {JSJITCOMPILER_BASELINE_WARMUP_TRIGGER, 0, 10},
        {JSJITCOMPILER_ION_NORMAL_WARMUP_TRIGGER, 0, 30},
        {JSJITCOMPILER_OFFTHREAD_COMPILATION_ENABLE, 0, 0},
    };
};

// A fresh script context with a recording logger and a fake host.
class ScriptTest : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it before using cx, context or Eval, and one
    // that overrides TearDown must call that too.
    void SetUp() override;
    void TearDown() override;

    // False means the script failed to compile or threw. file and line are passed on as the
    // script's position, for tests that look at error reports.
    bool Eval(const char* text, const char* file = "test.js", unsigned line = 1);
    // Evaluates and converts the completion value to text ("<error>" on failure).
    std::string EvalToString(const char* text);
    // Gives only the entries of kind "error", in the order they were logged; a logger must be in
    // place, so call it between SetUp and TearDown.
    std::vector<std::string> ErrorTexts() const;
    // A gadget named `name` that scripts reach as the global of that name.
    ZRK::SmartPtr<ZepJSGadget> PublishedGadget(const char* name);

    // Declared before context, which is given its address: members are destroyed in reverse order,
    // so the host outlives the context even when TearDown did not run.
    FakeHost host;
    // Not an owning pointer; it is set in SetUp and null again after TearDown.
    RecordingLogger* logger = nullptr;
    // The process the context is set up for; set before SetUp.
    ZepJSContext::Role role = ZepJSContext::Role::kEngineProcess;
    std::unique_ptr<ZepJSContext> context;
    // Belongs to context and is of no use once TearDown has reset that.
    JSContext* cx = nullptr;
};
