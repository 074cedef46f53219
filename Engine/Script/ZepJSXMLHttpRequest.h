// The script class XMLHttpRequest: one core web request per object, sent
// synchronously or asynchronously, with the ready-state handler and the
// parsed XML answer. Widgets of version 4.0 or later get the strict rules
// (state checks, refused headers, a fresh request at every open); older
// ones the lenient rules they were written against. While an asynchronous
// send runs, the object is a root of the script context.
#pragma once

#include <vector>

#include <jsapi.h>

#include "ZFWebRequest.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepJSBase.h"
#include "ZepJSClass.h"

class ZepJSXMLHttpRequest final : public ZepJSClass<ZepJSXMLHttpRequest, ZepJSBase> {
public:
    enum XHRRowId : int8_t {
        kXHRIdOnReadyStateChange = 1,
        kXHRIdReadyState = 2,
        kXHRIdResponseText = 3,
        kXHRIdResponseXML = 4,
        kXHRIdStatus = 5,
        kXHRIdStatusText = 6,
        kXHRIdAutoRedirect = 7,
    };
    static constexpr int kMaxRowId = kXHRIdAutoRedirect;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLHttpRequest(JSContext* cx, JS::HandleObject obj);
    ~ZepJSXMLHttpRequest() override;

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    void Trace(JSTracer* trc) override;
    void Detach() override;

    ZFWebRequest* GetRequest() const { return fRequest; }
    int GetReadyState() const { return fReadyState; }
    bool IsStrict() const { return fStrict; }

private:
    static bool Open(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetRequestHeader(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Send(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Abort(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetResponseHeader(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetAllResponseHeaders(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool TrackClick(JSContext* cx, unsigned argc, JS::Value* vp);

    static void AsyncDone(ZFWebRequest* request, void* refcon);
    // The answer's steps: the XML document and the move to state 4.
    void OnComplete();
    // Calls the handler (when there is one) with the object as this.
    void CallHandler();
    // Under the strict rules, false with DOMException 11 pending unless the
    // state is one of those given.
    bool CheckState(int lowest, int highest);
    void Unroot();

    ZFWebRequest* fRequest; // own reference
    int32_t fReadyState = 0;
    bool fAsync = false;
    bool fStrict = false;
    bool fRooted = false;
    bool fTracking = false;
    std::vector<ZFString> fSpaceIDs;
    JS::Heap<JSObject*> fSelfRoot;
    JS::Heap<JSObject*> fHandler;
    ZRK::SmartPtr<ZFXMLDoc> fDocument;
};
