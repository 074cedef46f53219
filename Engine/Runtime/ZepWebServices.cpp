/*
 * Builds dock-image addresses from a host that can be replaced at run time, and maps an answer's
 * content type to a file extension.
 */
#include "ZepWebServices.h"

#include <mutex>

#ifndef TESSELLAR_WEB_SERVICE_HOST
#define TESSELLAR_WEB_SERVICE_HOST "widgets.pelmo.com"
#endif

namespace {

std::mutex sHostLock;
ZFString sHost;

} // namespace

ZFString ZepGetWebServiceHost() {
    std::lock_guard<std::mutex> lock(sHostLock);
    // The result is built before the lock is released, so a setter on another thread cannot change
    // sHost midway.
    return sHost.empty() ? ZFString(TESSELLAR_WEB_SERVICE_HOST) : sHost;
}

void ZepSetWebServiceHost(const ZFString& host) {
    std::lock_guard<std::mutex> lock(sHostLock);
    sHost = host;
}

ZFString ZepDockImageURL(const ZFString& md5) {
    return ZFString("http://") + ZepGetWebServiceHost() +
           ZFString("/engine/get_dock_images.php?md5=") + md5;
}

ZFString ZepDockImageExtension(const ZFString& contentType) {
    if (contentType.compare("image/png", ZFString::kCaseInsensitive) == 0)
        return ZFString(".png");
    if (contentType.compare("image/jpeg", ZFString::kCaseInsensitive) == 0)
        return ZFString(".jpg");
    return ZFString();
}
