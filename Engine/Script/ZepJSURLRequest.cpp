/*
 * Gives scripts a URL object that performs web requests through a ZFWebRequest. Properties map
 * onto the request, and both kinds of fetch go through Prepare, which applies link tracking, the
 * cookie jar and the logger, and then StopPending, which ends an earlier asynchronous fetch. Fetch
 * returns its result directly, while FetchAsync roots the script object and stores the callback
 * until Completed runs it. The root, the callback and the pending flag belong together and are
 * reset in StopPending.
 */
#include "ZepJSURLRequest.h"

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"

namespace {
constexpr uint8_t kReadOnly = kZepJSEnumerate | kZepJSReadOnly;
constexpr uint8_t kWritable = kZepJSEnumerate;

// May be null, so callers treat the host as optional.
ZepJSHost* HostOf(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    return context ? context->GetOwner() : nullptr;
}

// Null when `this` is no URL object. The methods then return undefined without throwing.
ZepJSURLRequest* URLFromThis(const JS::CallArgs& args) {
    return args.thisv().isObject() ? ZepJSURLRequest::FromObject(&args.thisv().toObject())
                                   : nullptr;
}
} // namespace

const JSClass ZepJSURLRequest::kClass = ZepJSClass<ZepJSURLRequest, ZepJSBase>::ClassRecord("URL");

// The read-only rows report the last answer and have no case in SetProperty.
const ZepJSBasePropSpec ZepJSURLRequest::kTable[] = {
    {"location", kURLIdLocation, kWritable},
    {"outputFile", kURLIdOutputFile, kWritable},
    {"postData", kURLIdPostData, kWritable},
    {"response", kURLIdResponse, kReadOnly},
    {"result", kURLIdResult, kReadOnly},
    {"responseData", kURLIdResponseData, kReadOnly},
    {"autoRedirect", kURLIdAutoRedirect, kWritable},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSURLRequest::kMethods[] = {
    JS_FN("fetch", Fetch, 1, 0),
    JS_FN("fetchAsync", FetchAsync, 1, 0),
    JS_FN("addPostFile", AddPostFile, 2, 0),
    JS_FN("cancel", Cancel, 0, 0),
    JS_FN("clear", Clear, 0, 0),
    JS_FN("setRequestHeader", SetRequestHeader, 2, 0),
    JS_FN("getResponseHeaders", GetResponseHeaders, 1, 0),
    JS_FN("trackClick", TrackClick, 1, 0),
    JS_FS_END,
};

ZepJSURLRequest::ZepJSURLRequest(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fRequest(new ZFWebRequest) {
    // Scripts of a widget may read its private answers.
    fRequest->SetTrustPrivateContent(true);
}

// An asynchronous send was given a plain pointer to this object, so it is cancelled before the
// object goes. Release then gives up the reference held since the constructor.
ZepJSURLRequest::~ZepJSURLRequest() {
    if (fRequest->IsActive())
        fRequest->Cancel();
    fRequest->Release();
}

// The engine cannot see a value held in a native object by itself. Tracing keeps the callback
// alive and lets a moving collector update it.
void ZepJSURLRequest::Trace(JSTracer* trc) {
    JS::TraceEdge(trc, &fCallback, "URL completion");
}

void ZepJSURLRequest::Detach() {
    // A pending fetch keeps the object rooted, so only an idle request (or
    // one of a context going away) gets here: no completion may follow.
    if (fRequest->IsActive())
        fRequest->Cancel();
    // Skips the collector's barriers, which the plain assignment in StopPending runs.
    fCallback.unbarrieredSet(JS::UndefinedValue());
}

bool ZepJSURLRequest::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return true;
    switch (id.toInt()) {
    case kURLIdLocation:
        // Once Prepare has put a tracked URL in the request, scripts still read back the location
        // they set.
        return ZepJSSetStringResult(
            cx, fUntrackedLocation.empty() ? fRequest->GetURL() : fUntrackedLocation, vp);
    case kURLIdOutputFile:
        return ZepJSSetStringResult(cx, fRequest->GetOutputFile(), vp);
    case kURLIdPostData:
        return ZepJSSetStringResult(cx, fRequest->GetPostData(), vp);
    case kURLIdResponse:
        vp.setInt32(fRequest->GetStatus());
        return true;
    case kURLIdResult:
        return ZepJSSetStringResult(cx, fRequest->GetResult(), vp);
    case kURLIdResponseData:
        return ZepJSSetStringResult(cx, fRequest->GetResultText(), vp);
    case kURLIdAutoRedirect:
        vp.setBoolean(fRequest->GetFollowRedirects());
        return true;
    default:
        return true;
    }
}

bool ZepJSURLRequest::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return true;
    switch (id.toInt()) {
    case kURLIdLocation:
        SetLocation(ZepJSValueToString(cx, vp));
        return true;
    case kURLIdOutputFile:
        fRequest->SetOutputFile(ZepJSValueToString(cx, vp));
        return true;
    case kURLIdPostData:
        fRequest->SetPostData(ZepJSValueToString(cx, vp));
        return true;
    case kURLIdAutoRedirect:
        fRequest->SetFollowRedirects(ZepJSValueToBool(cx, vp));
        return true;
    default:
        return true;
    }
}

// Forgets the saved location, so the next Prepare builds any tracked URL from the new one and not
// from the old.
void ZepJSURLRequest::SetLocation(const ZFString& url) {
    fRequest->SetURL(url);
    fUntrackedLocation = ZFString();
}

// Readies the request for sending. With no URL it throws the caller's message and returns false
// before changing anything.
bool ZepJSURLRequest::Prepare(const char* noURLMessage) {
    if (fRequest->GetURL().empty())
        return ZepJSThrowString(fContext, ZFString(noURLMessage));
    ZepJSHost* host = HostOf(fContext);
    // With location L and ID "a", L is saved and the request gets the tracked URL made from L and
    // "a". The IDs are then cleared, but tracking stays on, so a second fetch builds from L again
    // and does not track an already tracked URL.
    if (fTracking && host) {
        // A second fetch of the same location starts from the untracked one.
        if (fUntrackedLocation.empty())
            fUntrackedLocation = fRequest->GetURL();
        fRequest->SetURL(host->MakeTrackedURL(fUntrackedLocation, fSpaceIDs));
        fSpaceIDs.clear();
    }
    fRequest->SetCookieJar(host ? host->GetCookieJar() : nullptr);
    if (fScriptContext)
        fRequest->SetLogger(ZRK::SmartPtr<ZFLogger>::make_ref(fScriptContext->GetLogger()));
    return true;
}

// Can be called with nothing pending. The request is cancelled before the root goes, because the
// root is what keeps this object alive for the completion.
void ZepJSURLRequest::StopPending() {
    // The pending flag stays set after a completion, so IsActive is what tells a running fetch
    // from a finished one.
    if (fPending && fRequest->IsActive())
        fRequest->Cancel();
    fPending = false;
    if (fRooted && fScriptContext) {
        // RemoveRoot must get the same address that AddRoot was given. The pointer is cleared only
        // after that.
        fScriptContext->RemoveRoot(&fSelfRoot);
        fSelfRoot = nullptr;
    }
    fRooted = false;
    fCallback = JS::UndefinedValue();
}

bool ZepJSURLRequest::Fetch(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSURLRequest* self = URLFromThis(args);
    if (!self)
        return true;
    // A URL argument replaces the location for good, so later fetches without an argument use it
    // too.
    if (argc > 0)
        self->SetLocation(ZepJSValueToString(cx, args[0]));
    // Runs before StopPending, so a missing URL throws and leaves a running asynchronous fetch
    // alone.
    if (!self->Prepare("fetch: no URL specified. Either set one in the URL.location or pass as "
                       "the parameter."))
        return false;
    // A synchronous fetch replaces a running asynchronous one.
    self->StopPending();
    // Holds the object through the send and the reading of its result.
    ZRK::SmartPtr<ZepJSURLRequest> keep = ZRK::SmartPtr<ZepJSURLRequest>::make_ref(self);
    ZepJSHost* host = HostOf(cx);
    // Automatic updates are off only while the send runs, and are turned on again before the
    // result is returned.
    if (host)
        host->SetAutoUpdates(false);
    self->fRequest->Send();
    if (host)
        host->SetAutoUpdates(true);
    return ZepJSSetStringResult(cx, self->fRequest->GetResult(), args.rval());
}

// The arguments are checked before `this`, so a missing or wrong callback throws even when `this`
// is no URL object.
bool ZepJSURLRequest::FetchAsync(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc == 0)
        return ZepJSThrowString(cx, ZFString("fetchAsync: no parameters specified. You must at "
                                             "least pass a completion function"));
    if (!args[0].isObject()) {
        ZFString msg;
        msg.format("fetchAsync: Invalid parameter type (%s instead of function object)",
                   ZepJSGetTypeName(cx, args[0]));
        return ZepJSThrowString(cx, msg);
    }
    ZepJSURLRequest* self = URLFromThis(args);
    if (!self)
        return true;
    if (argc > 1)
        self->SetLocation(ZepJSValueToString(cx, args[1]));
    if (!self->Prepare("fetchAsync: no URL specified. Either set one in the URL.location or pass "
                       "as second parameter."))
        return false;
    // Has to come before the new state is set, because it clears the pending flag, the callback
    // and the root.
    self->StopPending();
    self->fPending = true;
    self->fCallback = args[0];
    // The script may drop its last reference right after this call. The root keeps the object, and
    // through Trace its callback, alive until Completed or StopPending removes it.
    if (self->fScriptContext) {
        self->fSelfRoot = self->GetScriptObject();
        self->fScriptContext->AddRoot(&self->fSelfRoot);
        self->fRooted = true;
    }
    self->fRequest->SendAsync(&Completed, self);
    return true;
}

// Ends an asynchronous fetch: unroots the object, then calls the script's function. If the script
// context is gone, it returns without touching the engine.
void ZepJSURLRequest::Completed(ZFWebRequest*, void* refcon) {
    auto* self = static_cast<ZepJSURLRequest*>(refcon);
    ZepJSContext* context = self->fScriptContext;
    if (!context || !context->IsAlive())
        return;
    JSContext* cx = self->fContext;
    ZRK::SmartPtr<ZepJSURLRequest> keep = ZRK::SmartPtr<ZepJSURLRequest>::make_ref(self);
    // The object and the callback are copied into local roots before the long-lived root is
    // removed. After that, a collection during the call could otherwise free them.
    JS::RootedObject obj(cx, self->GetScriptObject());
    JS::RootedValue callback(cx, self->fCallback);
    // The completion leaves the pending flag as it is.
    if (self->fRooted) {
        context->RemoveRoot(&self->fSelfRoot);
        self->fSelfRoot = nullptr;
        self->fRooted = false;
    }
    if (!obj)
        return;
    // The function runs with the global object as `this` and the URL object as its one argument,
    // from which it can read response and result.
    JS::RootedObject global(cx, context->GetGlobal());
    JS::RootedValueArray<1> argv(cx);
    argv[0].setObject(*obj);
    JS::RootedValue ignored(cx);
    // No script is waiting on this call to catch an exception, so it is reported here.
    if (!JS_CallFunctionValue(cx, global, callback, argv, &ignored))
        context->ReportPendingException();
}

// Both arguments are checked first and a bad one throws. The result is true only if the file was
// handed to the request; it stays undefined when `this` is no URL object.
bool ZepJSURLRequest::AddPostFile(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFWebRequest::PostFile file;
    if (!ZepJSCheckArgCount(cx, argc, 2, "addPostFile") ||
        !ZepJSGetStringArg(cx, args[0], 1, "addPostFile", file.name) ||
        !ZepJSGetStringArg(cx, args[1], 2, "addPostFile", file.path))
        return false;
    if (ZepJSURLRequest* self = URLFromThis(args)) {
        self->fRequest->AddPostFile(file);
        args.rval().setBoolean(true);
    }
    return true;
}

bool ZepJSURLRequest::Cancel(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSURLRequest* self = URLFromThis(args);
    // After a completed fetch the flag is still set, so this also drops the old callback.
    if (self && self->fPending)
        self->StopPending();
    return true;
}

// A pending fetch is stopped before the request is reset, so its callback is gone by then. The
// saved location goes too, or the location property would go on showing it.
bool ZepJSURLRequest::Clear(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (ZepJSURLRequest* self = URLFromThis(args)) {
        if (self->fPending)
            self->StopPending();
        self->fRequest->Reset();
        self->fUntrackedLocation = ZFString();
    }
    return true;
}

bool ZepJSURLRequest::SetRequestHeader(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name, value;
    if (!ZepJSCheckArgCount(cx, argc, 2, "setRequestHeader") ||
        !ZepJSGetStringArg(cx, args[0], 1, "setRequestHeader", name) ||
        !ZepJSGetStringArg(cx, args[1], 2, "setRequestHeader", value))
        return false;
    if (ZepJSURLRequest* self = URLFromThis(args))
        self->fRequest->SetRequestHeader(name, value);
    return true;
}

bool ZepJSURLRequest::GetResponseHeaders(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // Stands in when the script passes no name; a given string replaces it.
    ZFString name("*");
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 1, "getResponseHeaders") ||
        (argc == 1 && !ZepJSGetStringArg(cx, args[0], 1, "getResponseHeaders", name)))
        return false;
    ZepJSURLRequest* self = URLFromThis(args);
    if (!self)
        return true;
    std::vector<ZFString> values;
    self->fRequest->GetResponseHeaders(name, values);
    // Rooted because building the array allocates and may trigger a collection. The array is
    // returned even if no header value was found.
    JS::RootedObject array(cx);
    if (!ZepJSNewStringArray(cx, values, &array))
        return false;
    args.rval().setObject(*array);
    return true;
}

// Collects IDs for the next fetch, where Prepare uses them up. Calls with "a" and then "b" before
// a fetch pass both, in that order, to MakeTrackedURL.
bool ZepJSURLRequest::TrackClick(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSHost* host = HostOf(cx);
    // Link tracking is the maker's own: other widgets' calls do nothing.
    if (!host || !host->IsMakerSigned() || !URLFromThis(args))
        return true;
    if (argc == 0)
        return ZepJSThrowString(cx, ZFString("TrackClick: no ID specified."));
    ZepJSURLRequest* self = URLFromThis(args);
    self->fTracking = true;
    self->fSpaceIDs.push_back(ZepJSValueToString(cx, args[0]));
    return true;
}
