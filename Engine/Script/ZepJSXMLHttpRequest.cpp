/*
 * Drives one ZFWebRequest from script calls. The natives find their object through this, check
 * their arguments and act on fRequest. Open moves fReadyState to 1; Send hands over body, cookie
 * jar and logger and starts the transfer; the blocking path and AsyncDone both end in OnComplete,
 * which builds fDocument and moves to state 4. The property getters then read the answer from
 * fRequest and fDocument. fStrict, fixed at construction, selects the state checks and header
 * rules, while fRooted tells whether fSelfRoot is registered with the context.
 */
#include "ZepJSXMLHttpRequest.h"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "ZFViewHost.h"
#include "ZFXMLParser.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSXMLNode.h"
#include "ZepWebSession.h"

namespace {
constexpr uint8_t kReadOnly = kZepJSEnumerate | kZepJSReadOnly;

// DOMException codes of the strict rules.
constexpr int kInvalidStateError = 11;
// Raised by Open when a strict script names a method outside kHTTPMethods; lenient scripts get a
// message string instead.
constexpr int kSyntaxError = 12;

// Headers the request sets itself: a strict script's value is dropped.
const char* const kRefusedHeaders[] = {
    "Accept-Charset",
    "Accept-Encoding",
    "Content-Length",
    "Expect",
    "Date",
    "Host",
    "Keep-Alive",
    "Referer",
    "TE",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
};

// Headers of which a request carries one value: a later one replaces it.
const char* const kReplacingHeaders[] = {
    "Authorization",       "Content-Base",  "Content-Location",
    "Content-MD5",         "Content-Range", "Content-Type",
    "Content-Version",     "Delta-Base",    "Depth",
    "Destination",         "ETag",          "From",
    "If-Modified-Since",   "If-Range",      "If-Unmodified-Since",
    "Max-Forwards",        "MIME-Version",  "Overwrite",
    "Proxy-Authorization", "SOAPAction",    "Timeout",
};

// Open upper-cases the method before it looks here, so "get" is accepted and reaches the request
// as "GET".
const char* const kHTTPMethods[] = {"GET", "POST", "HEAD", "OPTIONS", "PUT", "DELETE"};

// Takes the array by reference so that its size comes from the type: entries can be added to a
// list without keeping a count. Case is ignored, so "host" matches "Host".
template <size_t N> bool InList(const ZFString& name, const char* const (&list)[N]) {
    for (const char* entry : list)
        if (name.compare(entry, ZFString::kCaseInsensitive) == 0)
            return true;
    return false;
}

// The first two types may stand anywhere in the text, so parameters after them do no harm:
// "text/xml; charset=utf-8" matches. The "+xml" form is compared with the last four characters, as
// in "application/rss+xml". The size test must come first: for a shorter text size() - 4 would
// wrap round and compare would throw.
bool IsXMLType(const ZFString& type) {
    std::string text = type.c_str();
    return text.find("text/xml") != std::string::npos ||
           text.find("application/xml") != std::string::npos ||
           (text.size() >= 4 && text.compare(text.size() - 4, 4, "+xml") == 0);
}

// Null when the context has no owner context or that has no host. Callers take null as the plain
// case: lenient rules, no cookie jar, no tracking.
ZepJSHost* HostOf(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    return context ? context->GetOwner() : nullptr;
}

// Null when this is not one of our request objects. The methods then return true with an undefined
// result, so a method borrowed for another object does nothing and throws nothing.
ZepJSXMLHttpRequest* RequestFromThis(const JS::CallArgs& args) {
    return args.thisv().isObject() ? ZepJSXMLHttpRequest::FromObject(&args.thisv().toObject())
                                   : nullptr;
}
} // namespace

const JSClass ZepJSXMLHttpRequest::kClass =
    ZepJSClass<ZepJSXMLHttpRequest, ZepJSBase>::ClassRecord("XMLHttpRequest");

// The ids here are the cases of GetProperty and SetProperty, and the null row ends the table. A
// new row needs an id in XHRRowId, a case in the getter, and kMaxRowId raised to cover it.
const ZepJSBasePropSpec ZepJSXMLHttpRequest::kTable[] = {
    {"onreadystatechange", kXHRIdOnReadyStateChange, kZepJSEnumerate},
    {"readyState", kXHRIdReadyState, kReadOnly},
    {"responseText", kXHRIdResponseText, kReadOnly},
    {"responseXML", kXHRIdResponseXML, kReadOnly},
    {"status", kXHRIdStatus, kReadOnly},
    {"statusText", kXHRIdStatusText, kReadOnly},
    {"autoRedirect", kXHRIdAutoRedirect, kZepJSEnumerate | kZepJSPermanent},
    {nullptr, 0, 0},
};

// The number after each native is the length property that scripts see on the function, not a
// check: open shows 5, while Open itself accepts two to five arguments.
const JSFunctionSpec ZepJSXMLHttpRequest::kMethods[] = {
    JS_FN("abort", Abort, 0, 0),
    JS_FN("getAllResponseHeaders", GetAllResponseHeaders, 0, 0),
    JS_FN("getResponseHeader", GetResponseHeader, 1, 0),
    JS_FN("open", Open, 5, 0),
    JS_FN("send", Send, 1, 0),
    JS_FN("setRequestHeader", SetRequestHeader, 2, 0),
    JS_FN("trackClick", TrackClick, 1, 0),
    JS_FS_END,
};

// Strictness is read from the host once, so it stays the same for the life of the object. It also
// sets the starting value of autoRedirect: strict requests follow redirects, lenient ones do not
// until the script asks.
ZepJSXMLHttpRequest::ZepJSXMLHttpRequest(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fRequest(new ZFWebRequest) {
    ZepJSHost* host = HostOf(cx);
    fStrict = host && (host->GetCompatibilityFlags() & kCompatVersion4) != 0;
    fRequest->SetFollowRedirects(fStrict);
}

// AsyncDone gets this object as a bare pointer, so a request still running is cancelled before the
// object goes. Release then gives back the reference taken by new in the constructor.
ZepJSXMLHttpRequest::~ZepJSXMLHttpRequest() {
    if (fRequest->IsActive())
        fRequest->Cancel();
    fRequest->Release();
}

void ZepJSXMLHttpRequest::Trace(JSTracer* trc) {
    // The handler lives as long as the request: a pending request's handler
    // must be there when the answer comes.
    JS::TraceEdge(trc, &fHandler, "XMLHttpRequest onreadystatechange");
}

void ZepJSXMLHttpRequest::Detach() {
    // A running asynchronous send keeps the object rooted, so only an idle
    // request (or one of a context going away) gets here.
    if (fRequest->IsActive())
        fRequest->Cancel();
    // Detach runs during finalisation, when the handler may be dying in the same collection; an
    // ordinary assignment would run the collector's barrier on it.
    fHandler.unbarrieredSet(nullptr);
}

// May be called at any time: fRooted makes a second call do nothing, so Open, Send, Abort and
// AsyncDone need not know who came first. The context was given the address of fSelfRoot, so the
// root is removed before the field is cleared.
void ZepJSXMLHttpRequest::Unroot() {
    if (fRooted && fScriptContext) {
        fScriptContext->RemoveRoot(&fSelfRoot);
        fSelfRoot = nullptr;
    }
    fRooted = false;
}

// Passes in any state under the lenient rules. The code sets states 0, 1 and 4, so a range of 3 to
// 4 means in practice that the answer is complete: a strict script reading status right after open
// is in state 1 and gets exception 11, while a lenient one gets the request's current status.
bool ZepJSXMLHttpRequest::CheckState(int lowest, int highest) {
    if (!fStrict || (fReadyState >= lowest && fReadyState <= highest))
        return true;
    return ZepJSThrowDOMException(fContext, kInvalidStateError);
}

bool ZepJSXMLHttpRequest::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return true;
    switch (id.toInt()) {
    case kXHRIdOnReadyStateChange:
        if (fHandler)
            vp.setObject(*fHandler);
        else
            vp.setNull();
        return true;
    case kXHRIdReadyState:
        vp.setInt32(fReadyState);
        return true;
    case kXHRIdResponseText:
        // The state check comes first, and its false return ends the expression with the exception
        // pending, so no text is converted for a refused read.
        return CheckState(3, 4) && ZepJSSetStringResult(cx, fRequest->GetResultText(), vp);
    case kXHRIdResponseXML:
        if (!CheckState(4, 4))
            return false;
        // No XML answer has been parsed yet: the script sees null, not an exception.
        if (!fDocument) {
            vp.setNull();
            return true;
        }
        // Gives the same script object at each read while that object lives, because the document
        // node remembers its wrapper.
        return ZepJSXMLNode::GetNodeObject(cx, fDocument, vp);
    case kXHRIdStatus:
        if (!CheckState(3, 4))
            return false;
        vp.setInt32(fRequest->GetStatus());
        return true;
    // Status 0 gives an empty string instead of being looked up as a reason phrase.
    case kXHRIdStatusText:
        return CheckState(3, 4) &&
               ZepJSSetStringResult(cx,
                                    ZFString(fRequest->GetStatus()
                                                 ? ZepHTTPReasonPhrase(fRequest->GetStatus())
                                                 : ""),
                                    vp);
    case kXHRIdAutoRedirect:
        vp.setBoolean(fRequest->GetFollowRedirects());
        return true;
    default:
        return true;
    }
}

// Ids without a case here, such as those of the read-only rows, are accepted with no effect on the
// request.
bool ZepJSXMLHttpRequest::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return true;
    switch (id.toInt()) {
    case kXHRIdOnReadyStateChange: {
        // Null and undefined are refused with a message, so a script cannot clear a handler by
        // assigning null; it has to assign another one.
        if (vp.isNullOrUndefined()) {
            ZFString msg;
            msg.format("onreadystatechange: Invalid parameter type (%s instead of function object)",
                       ZepJSGetTypeName(cx, vp));
            return ZepJSThrowString(cx, msg);
        }
        JSObject* handler = JS::ToObject(cx, vp);
        if (!handler)
            return false;
        fHandler = handler;
        return true;
    }
    case kXHRIdAutoRedirect:
        fRequest->SetFollowRedirects(ZepJSValueToBool(cx, vp));
        return true;
    default:
        return true;
    }
}

// Returns nothing, because a handler's exception is reported to the context here and does not
// reach the script that called open. The handler is copied into a rooted local first: it may
// assign a new onreadystatechange while it runs, which overwrites fHandler.
void ZepJSXMLHttpRequest::CallHandler() {
    if (!fHandler || !fScriptContext || !fScriptContext->IsAlive())
        return;
    JSContext* cx = fContext;
    JS::RootedObject self(cx, GetScriptObject());
    JS::RootedValue handler(cx, JS::ObjectValue(*fHandler));
    JS::RootedValue ignored(cx);
    if (self && !JS_CallFunctionValue(cx, self, handler, JS::HandleValueArray::empty(), &ignored))
        fScriptContext->ReportPendingException();
}

bool ZepJSXMLHttpRequest::Open(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    if (!self)
        return true;
    ZFString method, url;
    // The count check stands first because args[0] and args[1] are read right after it; the chain
    // stops at the first failure with its exception pending.
    if (!ZepJSCheckArgCountRange(cx, argc, 2, 5, "open") ||
        !ZepJSGetStringArg(cx, args[0], 1, "open", method) ||
        !ZepJSGetStringArg(cx, args[1], 2, "open", url))
        return false;
    // A missing third argument means asynchronous: open("GET", url) sends in the background,
    // open("GET", url, false) blocks.
    bool async = argc < 3 || ZepJSValueToBool(cx, args[2]);
    method.to_upper();
    if (!InList(method, kHTTPMethods)) {
        if (self->fStrict)
            return ZepJSThrowDOMException(cx, kSyntaxError);
        ZFString msg;
        msg.format("'%s' is not a supported method. Should be GET/POST/HEAD/OPTIONS/PUT/DELETE",
                   method.c_str());
        return ZepJSThrowString(cx, msg);
    }
    // Holds the native object to the end of the call, since the root is dropped and a script
    // handler may run before the last use of self.
    ZRK::SmartPtr<ZepJSXMLHttpRequest> keep = ZRK::SmartPtr<ZepJSXMLHttpRequest>::make_ref(self);
    if (self->fStrict) {
        // A fresh request; an asynchronous send it replaces completes no more.
        self->fRequest->Reset();
        self->Unroot();
    }
    self->fRequest->SetMethod(method);
    self->fRequest->SetURL(url);
    self->fAsync = async;
    // Announces a change of state, not each call: a second open while already in state 1 sets the
    // new method and URL but does not call the handler. A synchronous request changes state
    // silently.
    if (self->fReadyState != 1) {
        self->fReadyState = 1;
        if (async)
            self->CallHandler();
    }
    return true;
}

bool ZepJSXMLHttpRequest::SetRequestHeader(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    if (!self)
        return true;
    ZFString name, value;
    if (!ZepJSCheckArgCount(cx, argc, 2, "setRequestHeader") ||
        !ZepJSGetStringArg(cx, args[0], 1, "setRequestHeader", name) ||
        !ZepJSGetStringArg(cx, args[1], 2, "setRequestHeader", value))
        return false;
    // Lenient scripts may set any header in any state; both header lists apply to strict scripts
    // alone.
    if (!self->fStrict) {
        self->fRequest->SetRequestHeader(name, value);
        return true;
    }
    if (!self->CheckState(1, 1))
        return false;
    // A refused name is dropped without an exception, so the script cannot tell. The last argument
    // says whether the value replaces an earlier one: true for "Content-Type", false for a name
    // such as "Accept".
    if (!InList(name, kRefusedHeaders))
        self->fRequest->SetHeaderValue(name, value, InList(name, kReplacingHeaders));
    return true;
}

bool ZepJSXMLHttpRequest::Send(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    if (!self)
        return true;
    // Under the strict rules each send needs an open before it: after an answer the state is 4,
    // and sending again throws exception 11.
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 1, "send") || !self->CheckState(1, 1))
        return false;
    ZFString body;
    // send(null) is the same as send(). A document object is sent as its XML text; any other value
    // goes through the usual string conversion, which may fail.
    if (argc == 1 && !args[0].isNull()) {
        if (args[0].isObject() && ZepJSXMLNode::IsDocumentObject(&args[0].toObject())) {
            ZepJSXMLNode* doc = ZepJSXMLNode::FromNodeObject(&args[0].toObject());
            if (doc && doc->GetNode())
                body = doc->GetNode()->GetAsString(0);
        } else if (!ZepJSGetStringArg(cx, args[0], 1, "send", body)) {
            return false;
        }
    }
    ZepJSHost* host = HostOf(cx);
    // The tracked URL is made at send time, so trackClick counts whether it was called before or
    // after open.
    if (self->fTracking && host)
        self->fRequest->SetURL(host->MakeTrackedURL(self->fRequest->GetURL(), self->fSpaceIDs));
    // Taken from the host anew at each send. Without a host the request gets no private trust and
    // no cookie jar.
    self->fRequest->SetTrustPrivateContent(host && host->IsMakerSigned());
    self->fRequest->SetCookieJar(host ? host->GetCookieJar() : nullptr);
    if (self->fScriptContext)
        self->fRequest->SetLogger(
            ZRK::SmartPtr<ZFLogger>::make_ref(self->fScriptContext->GetLogger()));
    if (!body.empty())
        self->fRequest->SetPostData(body);

    ZRK::SmartPtr<ZepJSXMLHttpRequest> keep = ZRK::SmartPtr<ZepJSXMLHttpRequest>::make_ref(self);
    // The blocking path: the answer text becomes the return value of send, and since fAsync is
    // false OnComplete moves the state without calling the handler. If the text cannot be
    // converted, the call fails before the state reaches 4.
    if (!self->fAsync) {
        // A synchronous send replaces a running asynchronous one.
        self->Unroot();
        // Automatic updates stay off just for the blocking transfer and are turned on again before
        // the script continues.
        if (host)
            host->SetAutoUpdates(false);
        self->fRequest->Send();
        if (host)
            host->SetAutoUpdates(true);
        if (!ZepJSSetStringResult(cx, self->fRequest->GetResultText(), args.rval()))
            return false;
        self->OnComplete();
        return true;
    }
    // The script may drop its last reference while the transfer runs, so the object is rooted
    // before SendAsync receives the bare self pointer. A send made from within the handler finds
    // fRooted still set and does not register the same field twice.
    if (self->fScriptContext && !self->fRooted) {
        self->fSelfRoot = self->GetScriptObject();
        self->fScriptContext->AddRoot(&self->fSelfRoot);
        self->fRooted = true;
    }
    self->fRequest->SendAsync(&AsyncDone, self);
    return true;
}

void ZepJSXMLHttpRequest::OnComplete() {
    ZFString type = fRequest->GetResponseHeader(ZFString("Content-type"));
    // The document is built before the state moves, because the handler called below may read
    // responseXML at once.
    if (IsXMLType(type)) {
        // A malformed answer keeps the part the parser built.
        fDocument = ZFXMLDoc::Make();
        ZFXMLParser parser;
        parser.Parse(fRequest->GetResultText(), fDocument);
    }
    // In state 4 already, a further answer is stored but not announced; open has to bring the
    // state back to 1 first.
    if (fReadyState != 4) {
        fReadyState = 4;
        if (fAsync)
            CallHandler();
    }
}

void ZepJSXMLHttpRequest::AsyncDone(ZFWebRequest*, void* refcon) {
    auto* self = static_cast<ZepJSXMLHttpRequest*>(refcon);
    ZepJSContext* context = self->fScriptContext;
    // With the context gone or closing, no script may run, so the answer is dropped.
    if (!context || !context->IsAlive())
        return;
    // Unroot below may remove what kept the object alive, and the handler may drop other
    // references; this one lasts to the end of the function.
    ZRK::SmartPtr<ZepJSXMLHttpRequest> keep = ZRK::SmartPtr<ZepJSXMLHttpRequest>::make_ref(self);
    self->OnComplete();
    // A handler that sent the request again has it pending once more: the
    // root stays for that answer (the pattern of a widget that polls).
    if (!self->fRequest->IsActive())
        self->Unroot();
}

// Acts on asynchronous requests alone; for others the state stays as it was. Going back to state 0
// does not call the handler, and dropping the root lets the object be collected again.
bool ZepJSXMLHttpRequest::Abort(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    if (!self || !self->fRequest->IsAsync())
        return true;
    if (self->fRequest->IsActive())
        self->fRequest->Cancel();
    self->fReadyState = 0;
    self->Unroot();
    return true;
}

// The result's type depends on the count: null for no such header, a string for one value, an
// array of strings for several. An answer with two "Set-Cookie" values gives an array of length 2.
bool ZepJSXMLHttpRequest::GetResponseHeader(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    if (!self)
        return true;
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getResponseHeader") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getResponseHeader", name) || !self->CheckState(3, 4))
        return false;
    std::vector<ZFString> values;
    self->fRequest->GetResponseHeaders(name, values);
    if (values.empty()) {
        args.rval().setNull();
        return true;
    }
    if (values.size() == 1)
        return ZepJSSetStringResult(cx, values[0], args.rval());
    JS::RootedObject list(cx);
    if (!ZepJSNewStringArray(cx, values, &list))
        return false;
    args.rval().setObject(*list);
    return true;
}

// The name "*" asks the request for all headers. The script gets an array of lines, not one joined
// string, whatever their number.
bool ZepJSXMLHttpRequest::GetAllResponseHeaders(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    if (!self)
        return true;
    if (!ZepJSCheckArgCount(cx, argc, 0, "getAllResponseHeaders") || !self->CheckState(3, 4))
        return false;
    std::vector<ZFString> lines;
    self->fRequest->GetResponseHeaders(ZFString("*"), lines);
    JS::RootedObject list(cx);
    if (!ZepJSNewStringArray(cx, lines, &list))
        return false;
    args.rval().setObject(*list);
    return true;
}

bool ZepJSXMLHttpRequest::TrackClick(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSHost* host = HostOf(cx);
    ZepJSXMLHttpRequest* self = RequestFromThis(args);
    // Link tracking is the maker's own: other widgets' calls do nothing.
    if (!self || !host || !host->IsMakerSigned())
        return true;
    // args.get(0) yields undefined when no argument was passed, so it can be read without a count
    // check.
    ZFString spaceID;
    if (!ZepJSGetStringArg(cx, args.get(0), 1, "trackClick", spaceID))
        return false;
    // Ids add up for the life of the object, duplicates included, and each later send passes the
    // whole list to the host.
    self->fTracking = true;
    self->fSpaceIDs.push_back(spaceID);
    return true;
}
