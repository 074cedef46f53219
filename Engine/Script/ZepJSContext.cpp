#include "ZepJSContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <jsfriendapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Warnings.h>

#include "ZFNameHash.h"
#include "ZepJSAnimation.h"
#include "ZepJSArgs.h"
#include "ZepJSDebugger.h"
#include "ZepJSWrapper.h"
#include "ZepJSObject.h"
#include "ZepJSRows.h"
#include "ZepJSFilesystem.h"
#include "ZepJSText.h"
#include "ZepJSTextArea.h"
#include "ZepJSFormField.h"
#include "ZepJSHotKey.h"
#include "ZepJSImage.h"
#include "ZepJSSQL.h"
#include "ZepJSStyle.h"
#include "ZepJSTimer.h"
#include "ZepJSShadow.h"
#include "ZepJSGlobals.h"
#include "ZepJSMenuItem.h"
#include "ZepJSWindow.h"
#include "ZepJSCanvas.h"
#include "ZepJSFrame.h"
#include "ZepJSSystem.h"
#include "ZepJSURLRequest.h"
#include "ZepJSXMLHttpRequest.h"
#include "ZepJSXMLNode.h"

namespace {

const JSClass kGlobalClass = {
    "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The script classes and global objects, defined in this fixed order as they
// join the engine: system, HotKey, Image, Text, TextArea, Window, Frame,
// ScrollBar, Canvas, MenuItem, Timer, URL, screen, FormField and preferences,
// FormGroup and preferenceGroups, iTunes, filesystem, animator and the
// animation classes, XMLDOM and DOMException, XMLHttpRequest, Shadow, the
// SQLite classes, Style, Point.
const std::vector<ZepJSClassInitializer>& ClassInitializers() {
    static const std::vector<ZepJSClassInitializer> initializers = {
        ZepJSSystem::InitClasses,     ZepJSHotKey::InitClass,
        &ZepJSImage::InitClass,       &ZepJSText::InitClass,
        &ZepJSTextArea::InitClass,    &ZepJSWindow::InitClass,
        &ZepJSFrame::InitClass,       &ZepJSScrollBar::InitClass,
        &ZepJSCanvas::InitClass,      &ZepJSMenuItem::InitClass,
        &ZepJSTimer::InitClass,       ZepJSURLRequest::InitClass,
        ZepJSFormField::InitClasses,  ZepJSFormGroup::InitClasses,
        ZepJSFilesystem::InitClasses, ZepJSAnimationObject::InitClasses,
        ZepJSXMLDOM::InitClasses,     ZepJSXMLHttpRequest::InitClass,
        &ZepJSShadow::InitClass,      ZepJSSQL::InitClasses,
        &ZepJSStyle::InitClass,       &ZepJSGlobals::InitClass,
    };
    return initializers;
}

// The engine library is started once per process and shut down at exit: it
// cannot be started again after a shutdown. A context that outlives the exit
// handlers (one held by a process-wide object) must not find the engine gone,
// so the shutdown waits for the last context.
bool gEngineStarted = false;
bool gEngineShutDown = false;
bool gExiting = false;
int gLiveContexts = 0;

void ShutDownEngineWhenIdle() {
    if (gExiting && gLiveContexts == 0 && gEngineStarted && !gEngineShutDown) {
        gEngineShutDown = true;
        JS_ShutDown();
    }
}

void EnsureEngineStarted() {
    if (gEngineShutDown)
        throw ZepJSContext::CantCreateContext();
    if (gEngineStarted)
        return;
    if (!JS_Init())
        throw ZepJSContext::CantCreateContext();
    gEngineStarted = true;
    std::atexit([] {
        gExiting = true;
        ShutDownEngineWhenIdle();
    });
}

// Speculation fence after calls from compiled code into natives. The engine
// emits an lfence after such calls before their result is used (the getters
// of computed rows among them), which more than doubles the cost of a
// computed row's read in a hot loop. A widget process leaves it
// out: each widget runs alone in its own process, so the process boundary is
// what separates it from other widgets and the engine (as browsers isolate
// sites), and a widget's script can already run shell commands and read the
// user's files, so a speculative read of its own process's memory gains it
// nothing. The engine process keeps the fence, and every other defence stays
// as the engine sets it. The option is the engine's, for the whole process,
// and read when code is compiled: it is off only while every live context
// belongs to a widget process, so that the engine's code is never compiled
// without it. Contexts may live on other threads (one per thread): the counts
// and the option change together under one lock, or a widget context made at
// the same time as an engine context could read a stale count and turn the
// fence off after the engine context turned it on.
std::mutex gCallFenceMutex;
int gLiveEngineRoleContexts = 0;
int gLiveWidgetRoleContexts = 0;
std::atomic<bool> gFenceCallsIntoNatives{true};

void AddRoleContext(JSContext* cx, ZepJSContext::Role role) {
    std::lock_guard<std::mutex> lock(gCallFenceMutex);
    ++(role == ZepJSContext::Role::kWidgetProcess ? gLiveWidgetRoleContexts
                                                  : gLiveEngineRoleContexts);
    bool fence = gLiveEngineRoleContexts > 0 || gLiveWidgetRoleContexts == 0;
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_SPECTRE_JIT_TO_CXX_CALLS, fence ? 1 : 0);
    gFenceCallsIntoNatives = fence;
}

// The fence stays as it is until the next context is made.
void RemoveRoleContext(ZepJSContext::Role role) {
    std::lock_guard<std::mutex> lock(gCallFenceMutex);
    --(role == ZepJSContext::Role::kWidgetProcess ? gLiveWidgetRoleContexts
                                                  : gLiveEngineRoleContexts);
}

// Destroys a context and lets the engine shut down if the process is exiting.
void DestroyEngineContext(JSContext* cx, ZepJSContext::Role role) {
    JS_DestroyContext(cx);
    --gLiveContexts;
    RemoveRoleContext(role);
    ShutDownEngineWhenIdle();
}

// Counts interrupt callbacks; every 1001st asks for a conditional collection.
int gBranchCount = 0;
unsigned long gCollectionChecks = 0;

} // namespace

// The engine calls the interrupt callback only when asked to, so while a
// script runs this thread asks for it every millisecond: a script that runs
// for long still gets its conditional collections. Idle, it sleeps.
class ZepJSContext::Ticker {
public:
    explicit Ticker(JSContext* cx) : fContext(cx), fThread([this] { Run(); }) {}
    ~Ticker() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        fWake.notify_all();
        fThread.join();
    }
    void Enter() {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fDepth++ == 0)
            fWake.notify_all();
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(fMutex);
        --fDepth;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(fMutex);
        while (!fStop) {
            if (fDepth == 0) {
                fWake.wait(lock);
                continue;
            }
            fWake.wait_for(lock, std::chrono::milliseconds(1));
            if (!fStop && fDepth > 0)
                JS_RequestInterruptCallback(fContext);
        }
    }

    JSContext* fContext;
    std::mutex fMutex;
    std::condition_variable fWake;
    int fDepth = 0;
    bool fStop = false;
    std::thread fThread; // last: it starts running at construction
};

// Counts the runs of scripts in progress, so that the one that ends last
// settles what ran out of memory.
class ZepJSContext::RunNesting {
public:
    explicit RunNesting(ZepJSContext* context) : fContext(context) { ++fContext->fRunDepth; }
    ~RunNesting() { --fContext->fRunDepth; }
    RunNesting(const RunNesting&) = delete;
    RunNesting& operator=(const RunNesting&) = delete;
    bool IsOutermost() const { return fContext->fRunDepth == 1; }

private:
    ZepJSContext* fContext;
};

// Marks a top-level entry into scripts for the ticker.
class ZepJSContext::ScriptRun {
public:
    explicit ScriptRun(ZepJSContext* context) : fTicker(context->fTicker.get()) {
        if (fTicker)
            fTicker->Enter();
    }
    ~ScriptRun() {
        if (fTicker)
            fTicker->Leave();
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    Ticker* fTicker;
};

ZepJSContext* ZepJSGetOwnerContext(JSContext* cx) {
    return cx ? static_cast<ZepJSContext*>(JS_GetContextPrivate(cx)) : nullptr;
}

bool ZepJSContext::FencesCallsIntoNatives() {
    return gFenceCallsIntoNatives;
}

ZepJSContext::ZepJSContext(ZepJSHost* owner, Role role, const HeapSettings& heap)
    : fRole(role), fHeap(heap) {
    srandom(static_cast<unsigned>(time(nullptr) * getpid()));
    EnsureEngineStarted();

    fHeap.maxBytes = std::max(fHeap.maxBytes, kMinHeapBytes);
    fContext = JS_NewContext(fHeap.maxBytes);
    if (!fContext)
        throw CantCreateContext();
    ++gLiveContexts;
    // Before anything is compiled, the engine's own stubs included.
    AddRoleContext(fContext, role);
    // The debugger and promise reactions need a job queue; jobs run after
    // each evaluation.
    if (!js::UseInternalJobQueues(fContext) || !JS::InitSelfHostedCode(fContext)) {
        DestroyEngineContext(fContext, fRole);
        throw CantCreateContext();
    }
    JS::SetWarningReporter(fContext, WarningReporter);
    ZepJSInstallRowCallbacks(fContext);
    JS_AddInterruptCallback(fContext, InterruptCallback);
    JS::SetOutOfMemoryCallback(fContext, OutOfMemory, this);
    JS_SetGCCallback(fContext, Collected, this);

    JS::RealmOptions options;
    JSObject* global =
        JS_NewGlobalObject(fContext, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
    if (!global) {
        DestroyEngineContext(fContext, fRole);
        throw CantCreateContext();
    }
    fGlobalRoot = new JS::PersistentRootedObject(fContext, global);
    fOldRealm = JS::EnterRealm(fContext, global);
    if (!JS::InitRealmStandardClasses(fContext) ||
        !ZepJSDefineDebugFunctions(fContext, *fGlobalRoot)) {
        JS::LeaveRealm(fContext, fOldRealm);
        delete fGlobalRoot;
        DestroyEngineContext(fContext, fRole);
        throw CantCreateContext();
    }
    JS_AddExtraGCRootsTracer(fContext, TraceRoots, this);
    JS_AddWeakPointerZonesCallback(fContext, SweepWeak, this);
    JS::SetGCNurseryCollectionCallback(fContext, YoungCollected);
    // Our classes are DOM classes to the engine, which asks to preserve their
    // objects when they become weak map keys or weak reference targets.
    js::SetPreserveWrapperCallbacks(fContext, PreserveWrapper, HasReleasedWrapper);

    JS_SetContextPrivate(fContext, this);
    fAlive = true;
    // The owner is known before the classes are defined, so that objects made
    // while defining them already belong to the widget.
    fOwner = owner;
    fTicker = std::make_unique<Ticker>(fContext);
    InitClasses();
}

ZepJSContext::~ZepJSContext() {
    fTicker.reset();
    fRoots.clear();
    fAlive = false;
    ZepJSShutDownDebugger(this);
    fRowFunctions.clear();
    fRecentPrototypes = {};
    fNameAtoms = {};
    fPrototypes.clear();
    delete fGlobalRoot;
    fGlobalRoot = nullptr;
    JS::LeaveRealm(fContext, fOldRealm);
    // The final collection finalises every script object; wrappers detach and
    // release their engine objects.
    DestroyEngineContext(fContext, fRole);
    fContext = nullptr;
    fLogger = nullptr;
}

void ZepJSContext::InitClasses() {
    JS::RootedObject global(fContext, GetGlobal());
    for (ZepJSClassInitializer init : ClassInitializers())
        init(fContext, global);
}

bool ZepJSContext::EvaluateScript(const ZFString& text, const char* file, unsigned line,
                                  JS::MutableHandleValue result) {
    if (text.empty())
        return true;
    RememberSource(file, line, text);
    JS::CompileOptions options(fContext);
    options.setFileAndLine(file, line);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(fContext, text.c_str(), text.size(), JS::SourceOwnership::Borrowed)) {
        ReportPendingException();
        return false;
    }
    RunNesting nesting(this);
    bool ok;
    {
        ScriptRun run(this);
        ok = JS::Evaluate(fContext, options, source, result);
    }
    if (!ok)
        ReportPendingException();
    js::RunJobs(fContext);
    if (nesting.IsOutermost()) {
        // What ran out of memory is judged after a collection, as after a handler.
        if (fOutOfMemory)
            JS_GC(fContext, JS::GCReason::API);
        SettleOutOfMemory();
    }
    return ok;
}

bool ZepJSContext::EvaluateScript(const ZFString& text, const char* file, unsigned line) {
    JS::RootedValue ignored(fContext);
    return EvaluateScript(text, file, line, &ignored);
}

void ZepJSContext::SetGlobalString(const char* name, const ZFString& value) {
    JS::RootedObject global(fContext, GetGlobal());
    JS::RootedValue v(fContext);
    if (!ZepJSSetStringResult(fContext, value, &v)) {
        ZepJSClearException(fContext, "a global string the engine refuses is left unset");
        return;
    }
    if (JS_DefineProperty(fContext, global, name, v, 0))
        return;
    // A variable declared by a script cannot be redefined; assign it instead.
    ZepJSClearException(fContext, "a variable declared by a script cannot be redefined; it is "
                                  "assigned below instead");
    if (!JS_SetProperty(fContext, global, name, v))
        ZepJSClearException(fContext, "a global string the engine refuses is left unset");
}

void ZepJSContext::AddRoot(JS::Heap<JSObject*>* slot) {
    fRoots.emplace(slot, false);
}

void ZepJSContext::AddRoot(JS::Heap<JS::Value>* slot) {
    fRoots.emplace(slot, true);
}

void ZepJSContext::RemoveRoot(const void* slot) {
    fRoots.erase(slot);
}

void ZepJSContext::TraceRoots(JSTracer* trc, void* data) {
    auto* self = static_cast<ZepJSContext*>(data);
    for (auto& [slot, isValue] : self->fRoots) {
        if (isValue)
            JS::TraceEdge(trc, static_cast<JS::Heap<JS::Value>*>(const_cast<void*>(slot)), "root");
        else
            JS::TraceEdge(trc, static_cast<JS::Heap<JSObject*>*>(const_cast<void*>(slot)), "root");
    }
    for (NameAtom& entry : self->fNameAtoms)
        JS::TraceRoot(trc, &entry.atom, "name atom");
}

void ZepJSContext::RegisterWeakObject(JS::Heap<JSObject*>* slot, uint32_t* index) {
    *index = uint32_t(fWeakObjects.size());
    fWeakObjects.push_back({slot, index});
}

void ZepJSContext::UnregisterWeakObject(uint32_t* index) {
    uint32_t i = *index;
    if (i >= fWeakObjects.size() || fWeakObjects[i].index != index)
        return;
    // The last entry fills the hole.
    fWeakObjects[i] = fWeakObjects.back();
    *fWeakObjects[i].index = i;
    fWeakObjects.pop_back();
    *index = kNotRegistered;
}

void ZepJSContext::SweepWeak(JSTracer* trc, void* data) {
    auto* self = static_cast<ZepJSContext*>(data);
    for (const WeakEntry& entry : self->fWeakObjects)
        if (entry.slot->unbarrieredGet())
            JS_UpdateWeakPointerAfterGC(trc, entry.slot);
}

void ZepJSContext::YoungCollected(JSContext* cx, JS::GCNurseryProgress progress, JS::GCReason) {
    auto* self = static_cast<ZepJSContext*>(JS_GetContextPrivate(cx));
    if (progress != JS::GCNurseryProgress::GC_NURSERY_COLLECTION_END || !self)
        return;
    // Releasing a wrapper calls no engine function, so nothing joins the
    // list while it is settled.
    std::vector<ZepJSWrapper*> young;
    young.swap(self->fYoungWrappers);
    for (ZepJSWrapper* wrapper : young)
        wrapper->YoungCollected();
    young.clear();
    if (self->fYoungWrappers.empty())
        self->fYoungWrappers.swap(young); // keeps the capacity
}

bool ZepJSContext::PreserveWrapper(JSContext* cx, JS::HandleObject obj) {
    ZepJSWrapper* wrapper = ZepJSWrapper::FromObject(obj);
    return !wrapper || wrapper->Preserve(cx, obj);
}

bool ZepJSContext::HasReleasedWrapper(JS::HandleObject) {
    // A living object of ours always has its wrapper.
    return false;
}

bool ZepJSContext::IsCollecting() const {
    return JS::RuntimeHeapIsBusy();
}

void ZepJSContext::CollectGarbage() {
    JS_GC(fContext, JS::GCReason::API);
}

void ZepJSContext::CompactGarbage() {
    JS::PrepareForFullGC(fContext);
    JS::NonIncrementalGC(fContext, JS::GCOptions::Shrink, JS::GCReason::API);
}

unsigned long ZepJSContext::CollectionChecks() {
    return gCollectionChecks;
}

void ZepJSContext::OutOfMemory(JSContext*, void* data) {
    // Called with collections suppressed, in the middle of an allocation:
    // nothing is done here but noting it.
    static_cast<ZepJSContext*>(data)->fOutOfMemory = true;
}

namespace {

// Whether the memory the process has allocated outside the collected heap
// fills most of its data budget (RLIMIT_DATA, when the process set one).
bool DataBudgetNearlySpent() {
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    struct mallinfo2 info = mallinfo2();
    size_t used = info.uordblks + info.hblkhd;
    return used >= limit.rlim_cur / 4 * 3;
}

} // namespace

bool ZepJSContext::HeapNearlyFull(size_t bytes) const {
    return bytes >= size_t(fHeap.maxBytes) / 8 * 7;
}

void ZepJSContext::Collected(JSContext* cx, JSGCStatus status, JS::GCReason, void* data) {
    if (status == JSGC_END)
        static_cast<ZepJSContext*>(data)->fHeldAfterCollection = JS_GetGCParameter(cx, JSGC_BYTES);
}

void ZepJSContext::SettleOutOfMemory() {
    if (!fOutOfMemory) {
        fOutOfMemoryRuns = 0;
        return;
    }
    fOutOfMemory = false;
    ++fOutOfMemoryRuns;
    // The collection after the run may still be freeing what it found dead
    // on a helper thread; a second one starts by waiting for that, so that
    // what is counted below is what the widget keeps. Only after a failure.
    JS_GC(fContext, JS::GCReason::API);
    // A run that failed on memory it only needed while it ran leaves the
    // widget as it was: after the collection its next handler has room.
    // When what the widget keeps still fills the heap (or its budget), or
    // run after run fails so, no handler of it can run any more.
    constexpr int kRunsBeforeGivingUp = 3;
    bool full = HeapNearlyFull(JS_GetGCParameter(fContext, JSGC_BYTES)) ||
                DataBudgetNearlySpent() || fOutOfMemoryRuns >= kRunsBeforeGivingUp;
    if (fOwner)
        fOwner->ScriptRanOutOfMemory(!full);
}

bool ZepJSContext::InterruptCallback(JSContext* cx) {
    // The engine fails an allocation beyond the limit only when it takes new
    // memory for the heap directly; what moves there from the young
    // generation is never refused, and as the heap nears the limit every
    // allocation brings a full collection. A script that keeps what it makes
    // would grind on, collecting ever more often, and not stop. Once a full
    // collection left the heap nearly full, the run ends here as out of
    // memory, and no script can catch it.
    ZepJSContext* self = ZepJSGetOwnerContext(cx);
    if (self && self->HeapNearlyFull(self->fHeldAfterCollection) &&
        self->HeapNearlyFull(JS_GetGCParameter(cx, JSGC_BYTES))) {
        JS_ReportOutOfMemory(cx);
        JS_ClearPendingException(cx);
        return false;
    }
    if (gBranchCount == 1000) {
        gBranchCount = 0;
        ++gCollectionChecks;
        JS_MaybeGC(cx);
    } else {
        ++gBranchCount;
    }
    return true;
}

bool ZepJSContext::GetRowAccessors(const void* key, const char* name, JSNative getter,
                                   const JSJitInfo* getterInfo, JSNative setter,
                                   const JSJitInfo* setterInfo, JS::MutableHandleObject getterObj,
                                   JS::MutableHandleObject setterObj) {
    auto it = fRowFunctions.find(key);
    if (it == fRowFunctions.end()) {
        RowFunctions functions;
        auto make = [&](JSNative native, const JSJitInfo* info, unsigned nargs) -> JSObject* {
            JSFunction* fun = JS_NewFunction(fContext, native, nargs, 0, name);
            if (!fun)
                return nullptr;
            SET_JITINFO(fun, info);
            return JS_GetFunctionObject(fun);
        };
        JSObject* g = make(getter, getterInfo, 0);
        if (!g)
            return false;
        functions.getter = std::make_unique<JS::PersistentRootedObject>(fContext, g);
        if (setter) {
            JSObject* s = make(setter, setterInfo, 1);
            if (!s)
                return false;
            functions.setter = std::make_unique<JS::PersistentRootedObject>(fContext, s);
        }
        it = fRowFunctions.emplace(key, std::move(functions)).first;
    }
    getterObj.set(*it->second.getter);
    setterObj.set(it->second.setter ? it->second.setter->get() : nullptr);
    return true;
}

namespace {
size_t RecentPrototypeIndex(const JSClass* clasp) {
    return (reinterpret_cast<uintptr_t>(clasp) >> 4) % 16;
}
} // namespace

JSObject* ZepJSContext::FindPrototype(const JSClass* clasp) const {
    RecentPrototype& recent = fRecentPrototypes[RecentPrototypeIndex(clasp)];
    if (recent.clasp == clasp)
        return recent.proto->get();
    auto it = fPrototypes.find(clasp);
    if (it == fPrototypes.end())
        return nullptr;
    recent = {clasp, it->second.get()};
    return it->second->get();
}

void ZepJSContext::AddPrototype(const JSClass* clasp, JSObject* proto) {
    auto& root = fPrototypes[clasp];
    root = std::make_unique<JS::PersistentRootedObject>(fContext, proto);
    fRecentPrototypes[RecentPrototypeIndex(clasp)] = {clasp, root.get()};
}

JSString* ZepJSContext::AtomizeName(const char* chars, size_t n) {
    if (n > sizeof(NameAtom::chars))
        return JS_AtomizeStringN(fContext, chars, n);
    NameAtom& entry = fNameAtoms[ZFHashName(std::string_view(chars, n)) % fNameAtoms.size()];
    if (entry.atom && entry.length == n && memcmp(entry.chars, chars, n) == 0)
        return entry.atom;
    JSString* atom = JS_AtomizeStringN(fContext, chars, n);
    if (!atom)
        return nullptr;
    entry.length = uint8_t(n);
    memcpy(entry.chars, chars, n);
    entry.atom = atom;
    return atom;
}

// ---- Error reports ----

void ZepJSContext::RememberSource(const char* file, unsigned line, const ZFString& text) {
    std::string name = file ? file : "";
    for (auto it = fSources.begin(); it != fSources.end(); ++it) {
        if (it->file == name && it->line == line) {
            fSources.erase(it);
            break;
        }
    }
    // Keep the most recent texts only; they serve the caret lines of reports.
    if (fSources.size() >= 256)
        fSources.erase(fSources.begin());
    fSources.push_back(Source{name, line, text});
}

bool ZepJSContext::FindSourceLine(const char* file, unsigned line, std::u16string& out) const {
    if (!file || line == 0)
        return false;
    for (auto it = fSources.rbegin(); it != fSources.rend(); ++it) {
        if (it->file != file || line < it->line)
            continue;
        const char* p = it->text.c_str();
        const char* end = p + it->text.size();
        for (unsigned n = it->line; n < line && p < end; ++n) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', end - p));
            p = nl ? nl + 1 : end;
        }
        if (p >= end)
            continue;
        const char* nl = static_cast<const char*>(memchr(p, '\n', end - p));
        const char* stop = nl ? nl : end;
        out = ZepUTF8ToUTF16(p, stop - p);
        return true;
    }
    return false;
}

void ZepJSContext::ReportEngineReport(const ZFString& message, JSErrorReport* report) {
    if (!report) {
        ZepJSLogErrorReport(fLogger.get(), message, nullptr);
        return;
    }
    ZepJSErrorInfo info;
    info.message = message;
    if (report->filename)
        info.file = ZFString(report->filename);
    info.line = report->lineno;
    info.warning = report->isWarning();
    if (report->linebuf()) {
        info.source.assign(report->linebuf(), report->linebufLength());
        info.hasSource = true;
        info.tokenOffset = report->tokenOffset();
    } else if (FindSourceLine(report->filename, report->lineno, info.source)) {
        info.hasSource = true;
        info.tokenOffset = report->column > 0 ? report->column - 1 : 0;
    }
    ZepJSLogErrorReport(fLogger.get(), message, &info);
}

void ZepJSContext::ReportPendingException() {
    if (!JS_IsExceptionPending(fContext))
        return;
    JS::ExceptionStack stack(fContext);
    if (!JS::StealPendingExceptionStack(fContext, &stack)) {
        ZepJSClearException(fContext, "the exception cannot be taken from the context: nothing "
                                      "is left to report");
        return;
    }
    JS::ErrorReportBuilder builder(fContext);
    if (!builder.init(fContext, stack, JS::ErrorReportBuilder::WithSideEffects)) {
        ZepJSClearException(fContext, "no report can be built for the exception: nothing is left "
                                      "to report");
        return;
    }
    JSErrorReport* report = builder.report();
    ZFString message(report && report->message() ? report->message().c_str()
                                                 : builder.toStringResult().c_str());
    ReportEngineReport(message, report);
}

void ZepJSContext::ReportUncatchableError(const ZFString& message) {
    JS::AutoFilename filename;
    unsigned line = 0, column = 0;
    ZepJSErrorInfo info;
    info.message = message;
    if (JS::DescribeScriptedCaller(fContext, &filename, &line, &column) && filename.get()) {
        info.file = ZFString(filename.get());
        info.line = line;
        if (FindSourceLine(filename.get(), line, info.source)) {
            info.hasSource = true;
            info.tokenOffset = column > 0 ? column - 1 : 0;
        }
    }
    ZepJSLogErrorReport(fLogger.get(), message, &info);
}

void ZepJSContext::WarningReporter(JSContext* cx, JSErrorReport* report) {
    ZepJSContext* self = ZepJSGetOwnerContext(cx);
    if (!self || !report)
        return;
    self->ReportEngineReport(ZFString(report->message() ? report->message().c_str() : ""), report);
}

// ---- The action runner ----

bool ZepJSContext::RunAction(const ZFString& name, const ZRK::SmartPtr<ZepJSObject>& object,
                             bool widgetFallback) {
    JSContext* cx = fContext;
    RunNesting nesting(this);
    ZRK::SmartPtr<ZepJSObject> target = object;
    JS::RootedValue handler(cx);
    if (target && target->GetScriptObject()) {
        JS::RootedObject obj(cx, target->GetScriptObject());
        if (!JS_GetProperty(cx, obj, name.c_str(), &handler)) {
            ReportPendingException();
            handler.setUndefined();
        }
    }
    if (handler.isNullOrUndefined() && widgetFallback && fOwner) {
        target = ZRK::SmartPtr<ZepJSObject>::make_ref(fOwner->GetWidgetObject());
        if (target && target->GetScriptObject()) {
            JS::RootedObject obj(cx, target->GetScriptObject());
            if (!JS_GetProperty(cx, obj, name.c_str(), &handler)) {
                ReportPendingException();
                handler.setUndefined();
            }
        }
    }
    if (handler.isNullOrUndefined())
        return true;
    if (fOwner && fOwner->IsWidgetWindowDragging())
        return false;
    if (fOwner)
        fOwner->SetWidgetWindowsMovable(true);
    if (fLogger) {
        fLogger->LogVerbose("Running %s action for %s", name.c_str(),
                            target ? target->GetName().c_str() : "");
    }

    bool result = true;
    JS::RootedObject thisObj(cx, target ? target->GetScriptObject() : GetGlobal());
    if (!thisObj)
        thisObj = GetGlobal();
    if (handler.isObject() && JS::IsCallable(&handler.toObject())) {
        JS::RootedValue rval(cx);
        ScriptRun run(this);
        if (!JS_CallFunctionValue(cx, thisObj, handler, JS::HandleValueArray::empty(), &rval))
            ReportPendingException();
        // Promise reactions the handler queued run now, as after an evaluation.
        js::RunJobs(cx);
    } else {
        ZFString text;
        if (!ZepJSGetStringValue(cx, handler, text) || text.empty()) {
            // Nothing ran: no collection and no update, but the windows must
            // not stay movable by their background.
            if (fOwner)
                fOwner->SetWidgetWindowsMovable(false);
            return false;
        }
        ZFString file;
        int line = 0;
        if (!target || !target->GetHandlerSource(name, file, line)) {
            file.clear();
            line = 0;
        }
        // A handler that throws was reported by EvaluateScript; the action
        // counts as run either way.
        (void)EvaluateScript(text, file.empty() ? nullptr : file.c_str(), unsigned(line));
    }

    // A collection drops the compiled code of a realm that is not animating,
    // so a timer firing once a second would run each time in the interpreter
    // and compile its functions again. Marked as animating, the realm keeps
    // its code over this collection, yet the engine still drops it once half
    // a minute has passed since it last did: the code and inline caches of scripts
    // that ran once (text handlers, evaluated anew each time) do not pile up
    // for the life of the widget, as they would with code kept for good.
    if (JSObject* global = GetGlobal())
        js::NotifyAnimationActivity(global);
    JS_GC(cx, JS::GCReason::API);
    if (nesting.IsOutermost())
        SettleOutOfMemory();
    if (fOwner) {
        fOwner->UpdateNow(false);
        fOwner->SetWidgetWindowsMovable(false);
    }
    return result;
}

// ---- Debugging aids ----

void ZepJSContext::ListVariables(const char* scope) {
    if (!scope || strcmp(scope, "global") != 0 || !fOwner)
        return;
    JS::RootedObject global(fContext, GetGlobal());
    JS::Rooted<JS::IdVector> ids(fContext, JS::IdVector(fContext));
    if (!JS_Enumerate(fContext, global, &ids)) {
        ZepJSClearException(fContext, "a global object whose names cannot be listed lists none");
        return;
    }
    for (size_t i = ids.length(); i-- > 0;) {
        JS::RootedValue idValue(fContext);
        if (!JS_IdToValue(fContext, ids[i], &idValue))
            continue;
        ZFString name = ZepJSValueToString(fContext, idValue);
        if (name == "Grid")
            break;
        ZFString line;
        line.format("    %s", name.c_str());
        fOwner->Log(line);
    }
}

void ZepJSContext::SetThrowTrace(bool on) {
    fThrowTrace = on;
    ZepJSSetThrowTrace(this, on);
}
