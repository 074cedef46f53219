// The script class URL: one web request of the core per object, fetched
// synchronously or asynchronously. While an asynchronous fetch runs, the
// object is a root of the script context and its completion function is
// traced, so that neither is collected before the answer comes.
#pragma once

#include <vector>

#include <jsapi.h>

#include "ZFWebRequest.h"
#include "ZepJSBase.h"
#include "ZepJSClass.h"

class ZepJSURLRequest final : public ZepJSClass<ZepJSURLRequest, ZepJSBase> {
public:
    enum URLRowId : int8_t {
        kURLIdLocation = 1,
        kURLIdOutputFile = 2,
        kURLIdPostData = 3,
        kURLIdResponse = 4,
        kURLIdResult = 5,
        kURLIdResponseData = 6,
        kURLIdAutoRedirect = 7,
    };
    static constexpr int kMaxRowId = kURLIdAutoRedirect;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSURLRequest(JSContext* cx, JS::HandleObject obj);
    ~ZepJSURLRequest() override;

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    void Trace(JSTracer* trc) override;
    void Detach() override;

    ZFWebRequest* GetRequest() const { return fRequest; }
    bool IsPending() const { return fPending; }

private:
    static bool Fetch(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool FetchAsync(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AddPostFile(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Cancel(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Clear(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetRequestHeader(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetResponseHeaders(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool TrackClick(JSContext* cx, unsigned argc, JS::Value* vp);

    // A new location, not tracked yet.
    void SetLocation(const ZFString& url);
    // The steps before a send; false with the no-URL message pending.
    bool Prepare(const char* noURLMessage);
    void StopPending();
    static void Completed(ZFWebRequest* request, void* refcon);

    ZFWebRequest* fRequest; // own reference
    bool fPending = false;
    bool fRooted = false;
    JS::Heap<JSObject*> fSelfRoot;
    JS::Heap<JS::Value> fCallback;
    // Set by trackClick: every fetch then goes through the maker's link
    // tracking, with the space ids gathered since the last one.
    bool fTracking = false;
    std::vector<ZFString> fSpaceIDs;
    // The location before tracking rewrote it; what `location` shows.
    ZFString fUntrackedLocation;
};
