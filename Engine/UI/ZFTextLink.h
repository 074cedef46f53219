// ZFTextLink: a static text that opens an address when clicked (the about
// box's links). It draws as its base text view; a press that ends over it
// opens the address and sends the view's command up the tree.
#pragma once

#include "ZFTextView.h"

class ZFTextLink : public ZFTextView {
public:
    // Opens an address; the default hands it to the desktop's browser.
    using URLOpener = void (*)(const ZFString& url, void* context);

    ZFTextLink();

    void SetURL(const ZFString& url) { fURL = url; }
    const ZFString& GetURL() const { return fURL; }

    // Replaces the opener of every link (null restores the default); tests
    // use it so that no browser starts.
    static void SetURLOpener(URLOpener opener, void* context);
    // The address a click opens: "http://" goes in front of one without a
    // scheme. Empty when it is empty or its scheme is not http, https or
    // mailto: a widget must not start any other handler of the desktop.
    static ZFString AddressToOpen(const ZFString& url);
    // Opens the address through the opener when AddressToOpen allows it;
    // whether it did. Text areas open their links the same way.
    static bool Open(const ZFString& url);

    bool WantsMouse() override { return true; }

protected:
    void Click(ZFEvent& event) override;

private:
    ZFString fURL;
};
