// The host of the maker's web services that the engine itself calls (update
// checks, the revocation list, dock images). They are reached over plain http
// and only their paths are fixed; the host is deployment data, the build
// setting TESSELLAR_WEB_SERVICE_HOST.
#pragma once

#include "ZFString.h"

// Safe to call from any thread.
ZFString ZepGetWebServiceHost();
// Replaces the host for this process ("name" or "name:port"); an empty text
// restores the build setting. Tests point it at a loopback server.
void ZepSetWebServiceHost(const ZFString& host);

// The dock-image service's address for a package digest: the widget's picture
// as the maker's gallery shows it.
ZFString ZepDockImageURL(const ZFString& md5);
// The file extension of a dock-image answer by its Content-type: ".png" for
// "image/png", ".jpg" for "image/jpeg" (either in any letter case); empty
// for anything else, which is no picture.
ZFString ZepDockImageExtension(const ZFString& contentType);
