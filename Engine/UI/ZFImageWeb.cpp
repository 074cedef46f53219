// Pictures from web locations: a synchronous load into a temporary file, and
// an asynchronous one whose completion hands the picture to a function.
#include <cstring>

#include "ZFFileUtils.h"
#include "ZFImage.h"
#include "ZFWebRequest.h"

namespace {

constexpr int kImageTimeoutSeconds = 20;

// The comparison is case-sensitive and stops at the colon, so "http:" and "https:" match while
// "HTTP:" counts as a local path.
bool IsWebLocation(const ZFString& location) {
    return std::strncmp(location.c_str(), "http:", 5) == 0 ||
           std::strncmp(location.c_str(), "https:", 6) == 0;
}

} // namespace

ZRK::SmartPtr<WebCallback> WebCallback::Make(Function function, void* context) {
    return ZRK::SmartPtr<WebCallback>(new WebCallback(function, context));
}

// Calls the function on failure too: any status other than 200, such as 404, leaves the image
// null. The temporary file is deleted last, so it still exists while the function runs.
void WebCallback::OnComplete(ZFWebRequest* request) {
    ZRK::SmartPtr<ZFImage> image;
    ZFImage::ClearRefusal();
    if (request->GetStatus() == 200)
        image = ZFImage::LoadFile(request->GetOutputFile());
    if (fFunction)
        fFunction(image, fContext);
    ZepDeleteFile(request->GetOutputFile());
}

ZRK::SmartPtr<ZFImage> ZepLoadImageFromLocation(const ZFString& location) {
    if (!IsWebLocation(location))
        return ZepLoadImageFile(location);
    ZFString temporary = ZepGetNewTempFilePath();
    // Without a temporary path there is nowhere to store the download, so the result is null and
    // no request is sent.
    if (temporary.empty())
        return nullptr;
    ZRK::SmartPtr<ZFImage> image;
    {
        // The inner block destroys the request before the temporary file it wrote to is deleted.
        ZFWebRequest request;
        request.SetURL(ZepPlatformToJSPath(location));
        request.SetTimeout(kImageTimeoutSeconds);
        request.SetOutputFile(temporary);
        request.Send();
        if (request.GetStatus() == 200)
            image = ZepLoadImageFile(temporary);
    }
    ZepDeleteFile(temporary);
    return image;
}

ZFWebRequest* ZFImage::LoadFromURLAsync(const ZFString& location, WebCallback::Function function,
                                        void* context) {
    // A null return means nothing was started and the function will never be called. Unlike the
    // synchronous load, a local path is not read here.
    if (!IsWebLocation(location))
        return nullptr;
    ZFString temporary = ZepGetNewTempFilePath();
    if (temporary.empty())
        return nullptr;
    auto* request = new ZFWebRequest;
    request->SetURL(ZepPlatformToJSPath(location));
    request->SetTimeout(kImageTimeoutSeconds);
    request->SetOutputFile(temporary);
    request->SendAsync(ZRK::SmartPtr<ZFWebRequest::Callback>(WebCallback::Make(function, context)));
    return request;
}
