// The one JavaScript runtime, context and global object of a widget process.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <jsapi.h>

#include "ZFLogger.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"
#include "ZepJSErrorReport.h"
#include "ZepJSHost.h"

class ZepJSObject;
class ZepJSWrapper;
struct ZepJSPropDef;
struct JSErrorReport;
class JSJitInfo;

// A class initialiser: defines one script class or global object on the global.
using ZepJSClassInitializer = bool (*)(JSContext* cx, JS::HandleObject global);

class ZepJSContext {
public:
    class CantCreateContext {};

    // The process a context runs in, which sets how much the compiled code
    // defends against speculative reads. In a widget process (one widget,
    // alone in its process) the fence after each call from compiled code into
    // our natives is left out; the engine process keeps every defence.
    enum class Role : uint8_t { kEngineProcess = 0, kWidgetProcess = 1 };

    // How the collected heap of a context is bounded: the one place for the
    // limit and the collector's tuning of a context.
    struct HeapSettings {
        // The most the collected heap may hold; an allocation beyond it
        // fails as "out of memory". Values below kMinHeapBytes are raised to it.
        uint32_t maxBytes = 128u << 20;
    };
    static constexpr uint32_t kMinHeapBytes = 16u << 20;

    // Creates the runtime, context, global object and every script class.
    // Throws CantCreateContext when an engine step fails.
    explicit ZepJSContext(ZepJSHost* owner, Role role = Role::kEngineProcess)
        : ZepJSContext(owner, role, HeapSettings{}) {}
    ZepJSContext(ZepJSHost* owner, Role role, const HeapSettings& heap);
    ~ZepJSContext();
    ZepJSContext(const ZepJSContext&) = delete;
    ZepJSContext& operator=(const ZepJSContext&) = delete;

    JSContext* GetContext() const { return fContext; }
    // Read through the root: a compacting collection may move the global.
    JSObject* GetGlobal() const { return fGlobalRoot ? fGlobalRoot->get() : nullptr; }
    ZepJSHost* GetOwner() const { return fOwner; }
    Role GetRole() const { return fRole; }
    const HeapSettings& GetHeapSettings() const { return fHeap; }
    // Whether code compiled from now on fences each call into natives. The
    // engine keeps this process-wide; each context sets it as it is made,
    // before anything is compiled: on while any engine-process context lives.
    // It stays as it is when contexts end, until the next one is made.
    static bool FencesCallsIntoNatives();
    bool IsAlive() const { return fAlive; }

    ZFLogger* GetLogger() const { return fLogger.get(); }
    void SetLogger(const ZRK::SmartPtr<ZFLogger>& logger) { fLogger = logger; }

    // Evaluates text as global code under the file name and first line. Empty
    // text runs nothing and succeeds. Errors are reported before it returns false.
    [[nodiscard]] bool EvaluateScript(const ZFString& text, const char* file, unsigned line,
                                      JS::MutableHandleValue result);
    [[nodiscard]] bool EvaluateScript(const ZFString& text, const char* file, unsigned line);

    // A global variable holding the string, with no attributes.
    void SetGlobalString(const char* name, const ZFString& value);

    // Slots that native code keeps as collector roots until removed.
    void AddRoot(JS::Heap<JSObject*>* slot);
    void AddRoot(JS::Heap<JS::Value>* slot);
    void RemoveRoot(const void* slot);
    bool HasRoot(const void* slot) const { return fRoots.count(slot) != 0; }

    // True while the collector runs.
    bool IsCollecting() const;
    // How many conditional collections the periodic check has asked for.
    static unsigned long CollectionChecks();

    // A full collection, and a compacting one that also gives memory back.
    void CollectGarbage();
    void CompactGarbage();

    // Runs the handler named `name` of the object (or, with the fallback, of
    // the widget object): a function, or text evaluated as global code.
    [[nodiscard]] bool RunAction(const ZFString& name, const ZRK::SmartPtr<ZepJSObject>& object,
                                 bool widgetFallback);

    // Logs every exception thrown by a script while on.
    void SetThrowTrace(bool on);
    // The debug console's listing of variables ("global" only).
    void ListVariables(const char* scope);

    // Reports and clears the pending exception, if any (after a failed entry).
    void ReportPendingException();
    // Reports an error at the running script's position that scripts cannot
    // catch; the caller returns false with no exception pending.
    void ReportUncatchableError(const ZFString& message);
    // Reports a warning or an error report of the engine.
    void ReportEngineReport(const ZFString& message, JSErrorReport* report);

    // Registry of the weak back pointers of wrappers, updated after each collection.
    // The registry keeps its position in *index (kept up to date as entries
    // move), so that objects join and leave in constant time.
    void RegisterWeakObject(JS::Heap<JSObject*>* slot, uint32_t* index);
    void UnregisterWeakObject(uint32_t* index);
    static constexpr uint32_t kNotRegistered = UINT32_MAX;
    size_t CountWeakObjects() const { return fWeakObjects.size(); }
    // Wrappers of objects made in the young generation, settled after the
    // next young collection (ZepJSWrapper::YoungCollected).
    void AddYoungWrapper(ZepJSWrapper* wrapper) { fYoungWrappers.push_back(wrapper); }
    size_t CountYoungWrappers() const { return fYoungWrappers.size(); }

    // Getter and setter functions of one table row, made once per context and
    // key with the natives and their JIT info. No setter when setter is null.
    [[nodiscard]] bool GetRowAccessors(const void* key, const char* name, JSNative getter,
                                       const JSJitInfo* getterInfo, JSNative setter,
                                       const JSJitInfo* setterInfo,
                                       JS::MutableHandleObject getterObj,
                                       JS::MutableHandleObject setterObj);

    // The prototype of a class of wrappers in this context, once made.
    [[nodiscard]] JSObject* FindPrototype(const JSClass* clasp) const;
    void AddPrototype(const JSClass* clasp, JSObject* proto);

    // The script string of a short ASCII name (an atom), through a small
    // table of the names last used before the engine's own: walks over
    // documents read the same few names at every node. Null with an exception
    // pending when the engine cannot make it.
    [[nodiscard]] JSString* AtomizeName(const char* chars, size_t n);

private:
    class Ticker;
    class ScriptRun;
    class RunNesting;

    void InitClasses();
    void RememberSource(const char* file, unsigned line, const ZFString& text);
    bool FindSourceLine(const char* file, unsigned line, std::u16string& out) const;

    static void TraceRoots(JSTracer* trc, void* data);
    static void SweepWeak(JSTracer* trc, void* data);
    static void YoungCollected(JSContext* cx, JS::GCNurseryProgress progress, JS::GCReason);
    [[nodiscard]] static bool PreserveWrapper(JSContext* cx, JS::HandleObject obj);
    [[nodiscard]] static bool HasReleasedWrapper(JS::HandleObject obj);
    [[nodiscard]] static bool InterruptCallback(JSContext* cx);
    static void OutOfMemory(JSContext* cx, void* data);
    static void Collected(JSContext* cx, JSGCStatus status, JS::GCReason reason, void* data);
    bool HeapNearlyFull(size_t bytes) const;
    // After a top-level run and its collection: tells the owner when the run
    // ran out of memory, and whether the widget can go on.
    void SettleOutOfMemory();
    static void WarningReporter(JSContext* cx, JSErrorReport* report);

    JSContext* fContext = nullptr;
    JS::PersistentRootedObject* fGlobalRoot = nullptr;
    JS::Realm* fOldRealm = nullptr;
    ZepJSHost* fOwner = nullptr;
    Role fRole = Role::kEngineProcess;
    HeapSettings fHeap;
    // Set by the engine when an allocation failed; settled after the run.
    bool fOutOfMemory = false;
    // Top-level runs in a row that ran out of memory.
    int fOutOfMemoryRuns = 0;
    int fRunDepth = 0;
    // What the heap held when the last collection ended.
    size_t fHeldAfterCollection = 0;
    ZRK::SmartPtr<ZFLogger> fLogger;
    bool fAlive = false;

    // slot address -> whether it holds a value (else an object)
    std::map<const void*, bool> fRoots;
    struct WeakEntry {
        JS::Heap<JSObject*>* slot;
        uint32_t* index;
    };
    std::vector<WeakEntry> fWeakObjects;
    std::vector<ZepJSWrapper*> fYoungWrappers;

    struct RowFunctions {
        std::unique_ptr<JS::PersistentRootedObject> getter, setter;
    };
    std::unordered_map<const void*, RowFunctions> fRowFunctions;
    std::unordered_map<const JSClass*, std::unique_ptr<JS::PersistentRootedObject>> fPrototypes;
    // Walks make many objects of a few classes in a row: the last prototypes
    // found, by class address, before the map.
    struct RecentPrototype {
        const JSClass* clasp = nullptr;
        JS::PersistentRootedObject* proto = nullptr;
    };
    mutable std::array<RecentPrototype, 16> fRecentPrototypes{};
    // Traced as roots: a name's atom lives while the table names it.
    struct NameAtom {
        uint8_t length = 0;
        char chars[23];
        JSString* atom = nullptr;
    };
    std::array<NameAtom, 256> fNameAtoms{};

    struct Source {
        std::string file;
        unsigned line;
        ZFString text;
    };
    std::vector<Source> fSources;

    bool fThrowTrace = false;
    std::unique_ptr<Ticker> fTicker;
};

// The script context behind an engine context.
[[nodiscard]] ZepJSContext* ZepJSGetOwnerContext(JSContext* cx);
