// The web session: the one piece that talks to the HTTP library. A core
// ZFWebRequest hands itself to a session when it is sent; the session builds
// the outgoing request (method, fixed user agent, the request's headers and
// cookies, body, time-out), follows or refuses redirects, answers
// authentication challenges through a replaceable credentials function,
// collects the answer and completes the request.
//
// Each sending thread has its own HTTP session: asynchronous exchanges run on
// the thread's default main context (so answers arrive on the thread that
// sent), synchronous ones on a private context of that thread.
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"

class ZFWebRequest;
class ZepWebSession;

// Starts the exchange for `request`: asynchronous when its asynchronous flag
// is set, otherwise synchronous (returns when the request is complete). The
// session belongs to the request from then on. `body` is a prepared body or
// null (then the request's post data text, when not empty, is the body).
ZepWebSession* ZepStartWebSession(ZFWebRequest* request, void* userInfo, const ZFBuffer* body);
// No further callback comes. Null does nothing.
void ZepCancelWebSession(ZepWebSession* session);
// Drops the request's reference.
void ZepReleaseWebSession(ZepWebSession* session);

// What a server or proxy asks for when it demands a name and password.
struct ZepWebCredentialsRequest {
    bool isProxy = false;
    ZFString proxyType; // "HTTP" or "HTTPS" for a proxy
    ZFString host;
    int port = 0;
    ZFString realm;
    ZFString userName;         // a proposed name, may be empty
    bool sentSecurely = false; // whether the password travels protected
    bool retrying = false;     // an earlier answer was refused
    ZFString message;          // the request line shown to the user
    ZFString securityMessage;  // whether the password is sent securely
};

struct ZepWebCredentials {
    ZFString name;
    ZFString password;
    bool remember = false; // keep in the secret store for later requests and runs
};

// Asks the user for credentials; true to log in with `out`, false to refuse.
using ZepWebCredentialsAsker = bool (*)(const ZepWebCredentialsRequest& request,
                                        ZepWebCredentials& out);
// Installs the asker (the windowing layer's dialog); null restores the
// built-in one, which refuses every challenge.
void ZepSetWebCredentialsAsker(ZepWebCredentialsAsker asker);

// Certificates of HTTPS servers are verified against the roots of this PEM
// file in place of the system's, for the sessions of every thread made from
// now on and those of the calling thread (a deployment or a test with a root
// of its own); an empty path restores the system's. False when the file
// cannot be read.
bool ZepSetWebTrustedRootsFile(const ZFString& pemFile);

// The reason phrase of an HTTP status code; empty for codes it does not name.
const char* ZepHTTPReasonPhrase(int status);

// Splits one Set-Cookie value that may hold several cookies joined by commas,
// keeping the comma after an expires weekday. Pieces are trimmed.
void ZepSplitSetCookie(const ZFString& value, std::vector<ZFString>& out);

// The fixed User-Agent of every request.
extern const char* const kZepWebUserAgent;
