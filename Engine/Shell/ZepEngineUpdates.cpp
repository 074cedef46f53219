/*
 * Posts the engine's version to the web service and acts on the XML that comes back.
 * ZepCheckForEngineUpdate calls ZepRunEngineUpdateCheck, which sends an asynchronous request with
 * a heap-allocated CheckContext; ZepOnEngineUpdateResponse takes both back, lets Respond do the
 * work and frees them. Respond deals with failures first, then shows the version alerts, then
 * refreshes the revocation list, and ends a manual check with a widget check. Preferences carry
 * the skipped version and the revocation seed from one check to the next.
 */
#include "ZepEngineUpdates.h"

#include "ZFBuffer.h"
#include "ZFEngine.h"
#include "ZFLinkTracker.h"
#include "ZFLoginSession.h"
#include "ZFPrefs.h"
#include "ZFWebRequest.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepLocalizedStrings.h"
#include "ZepSupport.h"
#include "ZepSystemServices.h"
#include "ZepTrustStore.h"
#include "ZepUtils.h"
#include "ZepWidgetUpdates.h"

#include <string>

namespace {

// Both flags only stop nested calls: they are cleared once SendAsync has returned, not when the
// answer has been handled.
bool sChecking = false; // ZepCheckForEngineUpdate runs
bool sPosting = false;  // ZepRunEngineUpdateCheck runs
int sTimeout = 60;

// Travels with the request to its completion. A manual check always has notify set; engineVersion
// is the version that was posted.
struct CheckContext {
    bool notify = true;
    bool automatic = false;
    ZFString engineVersion;
};

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

ZFString Replaced(ZFString text, const ZFString& value) {
    text.replace(ZFString("{1}"), value);
    return text;
}

// Returns the number of the chosen button: the callers here read 1 as yes and 3 as other.
int Alert(const ZFString& title, const ZFString& message, const char* yes, const char* no = nullptr,
          const char* other = nullptr) {
    return ZepShowAlert(title, message, L(yes), no ? L(no) : ZFString(),
                        other ? L(other) : ZFString());
}

// A string result of the expression, trimmed; empty for any other result or
// an expression that fails.
ZFString StringOf(const ZRK::SmartPtr<ZFXMLNode>& context, const char* expression) {
    // XPath's string() is empty for a node that does not exist, so callers treat a missing element
    // and an empty one alike.
    try {
        ZFXPath::Value value = ZFXPath::Evaluate(context, ZFString(expression));
        if (value.kind != ZFXPath::Value::kXPathString)
            return ZFString();
        ZFString text = value.string;
        text.trim();
        return text;
    } catch (...) {
        return ZFString();
    }
}

bool ParseXML(const ZFString& text, ZRK::SmartPtr<ZFXMLDoc>& doc) {
    // The caller's doc is replaced even when parsing fails, so use it only after a true result.
    doc = ZFXMLDoc::Make();
    try {
        ZFXMLParser parser;
        return parser.Parse(text, doc).code == ZFXMLError::kNoError;
    } catch (...) {
        return false;
    }
}

ZFString EnginePref(const char* key) {
    ZFString value;
    if (ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs())
        prefs->GetString(ZFString(key), value, ZFString());
    return value;
}

void OpenDownloadPage(const ZRK::SmartPtr<ZFXMLDoc>& doc) {
    ZFString url = StringOf(doc, "string(/response/url)");
    if (url.empty())
        url = ZepGetSupportString(ZFString("main_site_url"));
    ZepOpenURLInBrowser(url);
}

// A new revocation list when the answer names a seed the engine has not
// stored; every check of the envelope and the payload must pass, or nothing
// is stored.
void RefreshRevocationList(const ZRK::SmartPtr<ZFXMLDoc>& answer) {
    ZFString rseed = StringOf(answer, "string(/response/rseed)");
    if (rseed.empty() || rseed == EnginePref("rseed"))
        return;
    // Unlike the check itself, this fetch uses Send and reads the status right after it, so the
    // request can live on the stack.
    ZFWebRequest request;
    request.SetURL(ZepWebServiceURL("/engine/rlist.php"));
    request.SetMethod(ZFString("GET"));
    request.SetCookieJar(ZFEngine::Get()->GetCookieJar(true));
    request.SetTimeout(sTimeout);
    request.Send();
    // Every refusal leaves before ZepStoreRevocationList is reached, so a bad answer replaces
    // nothing.
    auto refuse = [](const char* why) {
        ZepUpdateLog(ZFString().format("The revocation list was not stored: %s", why));
    };
    ZRK::SmartPtr<ZFXMLDoc> envelope;
    if (request.GetStatus() != 200 || !ParseXML(request.GetResult(), envelope))
        return refuse("the fetch failed or its answer is not XML");
    ZFXPath::Value data;
    try {
        data = ZFXPath::Evaluate(envelope->GetDocumentElement(), ZFString("/rlist-envelope/data"));
    } catch (...) {
        return refuse("the envelope has no data");
    }
    if (data.kind != ZFXPath::Value::kXPathNodeSet || data.nodes.size() != 1)
        return refuse("the envelope has no data");
    ZRK::SmartPtr<ZFXMLNode> text = data.GetNode(0)->GetFirstChild();
    if (!text || text->GetNodeType() != ZFXMLNode::kTextNode || text->GetValue().empty())
        return refuse("the envelope has no data");
    ZFString encoded = text->GetValue();
    // The list is packed as base64 text inside the envelope: it is turned into bytes, then a
    // string, then XML, and each step can refuse.
    ZFBuffer bytes;
    bytes.Append(encoded.c_str(), encoded.size());
    if (!bytes.FromBase64())
        return refuse("its data is not base64");
    ZFString list;
    try {
        list = ZFString(bytes.GetBytes(), bytes.GetLength());
    } catch (...) {
        return refuse("its data is not UTF-8");
    }
    ZRK::SmartPtr<ZFXMLDoc> payload;
    if (!ParseXML(list, payload) || !payload->GetDocumentElement())
        return refuse("its data is not XML");
    ZRK::SmartPtr<ZFXMLNode> root = payload->GetDocumentElement();
    ZFString seed = root->GetAttribute(ZFString("seed"));
    if (seed.empty())
        return refuse("the list has no seed");
    // One bad child refuses the whole list, so a partial one is never stored. Each child must be a
    // rev element that starts with non-empty text; a root without children passes.
    for (ZRK::SmartPtr<ZFXMLNode> child = root->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        ZRK::SmartPtr<ZFXMLNode> first = child->GetFirstChild();
        if (child->GetNodeType() != ZFXMLNode::kElementNode || !(child->GetName() == "rev") ||
            !first || first->GetNodeType() != ZFXMLNode::kTextNode || first->GetValue().empty())
            return refuse("an entry is not a revocation");
    }
    ZepStoreRevocationList(seed, list);
}

void Respond(ZFWebRequest* request, const CheckContext& context) {
    // Each way out of Respond calls this for a manual check, after the engine's own alerts; for an
    // automatic one it does nothing.
    auto widgetCheck = [&context] {
        if (!context.automatic)
            ZepCheckForWidgetUpdates(false);
    };
    ZFString product = L("product_name");
    if (request->GetStatus() != 200) {
        ZepUpdateLog(ZFString().format(
            "The engine update check failed: %s",
            request->GetErrorText().empty()
                ? ZFString().format("HTTP status %d", request->GetStatus()).c_str()
                : request->GetErrorText().c_str()));
        if (!context.automatic) {
            Alert(product, L("check_update_connect_error"), "OK");
            widgetCheck();
        }
        return;
    }
    ZRK::SmartPtr<ZFXMLDoc> doc;
    if (!ParseXML(request->GetResult(), doc)) {
        ZepUpdateLog(ZFString("The engine update answer is not XML"));
        return widgetCheck();
    }
    ZFString error = StringOf(doc, "string(/response/error)");
    if (!error.empty()) {
        ZepUpdateLog(
            ZFString().format("The engine update service refused the check: %s", error.c_str()));
        if (!context.automatic)
            Alert(product, Replaced(L("check_update_server_error"), error), "OK");
        return widgetCheck();
    }
    ZFString latest = StringOf(doc, "string(/response/latest)");
    // Without a latest element the alert shows -1 in place of the service's message, and the
    // revocation list is still refreshed below.
    if (latest.empty()) {
        if (context.notify)
            Alert(product, Replaced(L("check_update_server_error"), ZFString("-1")), "OK");
    } else {
        bool force = false;
        try {
            // boolean() of a node set is true when a node exists, so the force element counts
            // whatever its text. If the evaluation fails, the update stays optional.
            force = ZFXPath::Evaluate(doc, ZFString("boolean(/response/force)")).GetAsBoolean();
        } catch (...) {
        }
        // A manual check ignores the skipped version. The match is exact: with 3.2 skipped, an
        // automatic check still announces 3.3.
        bool skipped = context.automatic && EnginePref("SkipVersion") == latest;
        if (!skipped) {
            int newer = ZepCompareVersionNumbers(latest, context.engineVersion);
            if (newer <= 0) {
                if (!context.automatic)
                    Alert(product, L("up_to_date"), "OK");
            } else if (force) {
                ZFString message =
                    Replaced(L("check_update_critical_update"), context.engineVersion);
                // A forced update ignores notify, and the engine is told to quit whatever the
                // answer; button 1 only opens the download page first.
                if (Alert(L("Zephyrantine"), message, "visit_site_button") == 1)
                    OpenDownloadPage(doc);
                ZepAppControllerTerminate();
            } else if (context.notify) {
                ZFString message = ZepFillTemplate(L("newer_version_available"), {latest}) +
                                   ZFString("\n\n") + L("check_update_confirm_fetch");
                // The third button is offered only by automatic checks, the only ones that honour
                // a skipped version.
                int answer = Alert(product, message, "Yes", "No",
                                   context.automatic ? "Skip Version" : nullptr);
                if (answer == 1) {
                    OpenDownloadPage(doc);
                } else if (answer == 3) {
                    if (ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs())
                        prefs->SetString(ZFString("SkipVersion"), latest);
                }
            }
        }
    }
    // Reached for an up-to-date, skipped or declined version too, because the list is announced by
    // its own seed.
    RefreshRevocationList(doc);
    widgetCheck();
}

} // namespace

void ZepSetEngineUpdateTimeout(int seconds) {
    sTimeout = seconds > 0 ? seconds : 60;
}

void ZepCheckForEngineUpdate(bool automatic) {
    if (sChecking)
        return;
    sChecking = true;
    ZepRunEngineUpdateCheck(automatic);
    sChecking = false;
}

bool ZepRunEngineUpdateCheck(bool automatic) {
    if (sPosting)
        return false;
    sPosting = true;
    ZFEngine* engine = ZFEngine::Get();
    bool notify = true;
    if (automatic) {
        bool value = false;
        ZRK::SmartPtr<ZFPrefs> prefs = engine->GetPrefs();
        // Turning this preference off does not stop the request. It clears notify, which silences
        // the offer of an optional update, while a forced update and the revocation list still get
        // through.
        if (prefs && prefs->GetBool(ZFString("AutoUpdateCheck"), value, false))
            notify = value;
    }
    // On the heap because it must outlive this call; ZepOnEngineUpdateResponse releases it and
    // deletes the context.
    auto* request = new ZFWebRequest;
    ZFString version = ZepGetCurrentVersion();
    ZFString locale = ZepGetSupportString(ZFString("locale"));
    ZFString flag(automatic ? "1" : "0");
    ZFString machine = ZepGetMachineID();
    if (ZFLoginSession* session = engine->GetLoginSession())
        if (session->IsSignedIn())
            session->RefreshSession();
    auto* context = new CheckContext{notify, automatic, version};
    request->SetURL(ZepWebServiceURL("/engine/check-update.php"));
    request->SetMethod(ZFString("POST"));
    request->SetCookieJar(engine->GetCookieJar(true));
    request->SetRequestHeader(ZFString("Content-type"),
                              ZFString("application/x-www-form-urlencoded"));
    request->SetTimeout(sTimeout);
    request->SetPostData(ZFString("v=") + version + ZFString("&l=") + locale + ZFString("&g=") +
                         machine + ZFString("&a=") + flag);
    request->SendAsync(&ZepOnEngineUpdateResponse, context);
    sPosting = false;
    return true;
}

void ZepOnEngineUpdateResponse(ZFWebRequest* request, void* refcon) {
    auto* context = static_cast<CheckContext*>(refcon);
    if (!request) {
        delete context;
        return;
    }
    // Respond reads the status and the result from the request, so the release must come after it.
    if (context)
        Respond(request, *context);
    request->Release();
    delete context;
}
