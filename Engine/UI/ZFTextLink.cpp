/*
 * Turns a click into a call of a replaceable opener, after checking the address. Click passes its
 * address to Open, which has it trimmed, completed and checked against the allowed schemes; an
 * empty result stops there. The opener and its context are shared by all links.
 */
#include "ZFTextLink.h"

#include "ZFEvent.h"
#include "ZepTextAreaView.h"

namespace {

void OpenInBrowser(const ZFString& url, void*) {
    ZepShowURI(url.c_str());
}

ZFTextLink::URLOpener gOpener = &OpenInBrowser;
void* gOpenerContext = nullptr;

} // namespace

ZFTextLink::ZFTextLink() = default;

void ZFTextLink::SetURLOpener(URLOpener opener, void* context) {
    // Restoring the default also drops the old context.
    gOpener = opener ? opener : &OpenInBrowser;
    gOpenerContext = opener ? context : nullptr;
}

ZFString ZFTextLink::AddressToOpen(const ZFString& url) {
    ZFString address(url);
    address.trim();
    if (address.empty())
        return ZFString();
    // A scheme is what comes before the first colon, unless that part looks
    // like a host name or a path ("example.com:8080/x").
    int colon = address.find(ZFString(":"), 0);
    ZFString head = colon < 0 ? address : address.substr(0, colon);
    if (colon < 0 || head.contains(".") || head.contains("/"))
        address = ZFString("http://") + address;
    if (!ZepLinkSchemeAllowed(address.c_str()))
        return ZFString();
    return address;
}

bool ZFTextLink::Open(const ZFString& url) {
    ZFString address = AddressToOpen(url);
    if (address.empty())
        return false;
    gOpener(address, gOpenerContext);
    return true;
}

void ZFTextLink::Click(ZFEvent& event) {
    // Keeps the link alive until the base click returns, even if the opener releases it.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    Open(fURL);
    ZFView::Click(event);
}
