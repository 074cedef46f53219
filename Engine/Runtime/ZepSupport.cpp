/*
 * Answers lookups from a table that the first lookup fills from support.xml. Load sorts the values
 * into site addresses that must pass a host check, tracked links built from a base address and a
 * space id, and settings with defaults. One mutex covers lookup, first load and reset, and the
 * text is copied out under it, so a reset cannot pull it from under a caller.
 */
#include "ZepSupport.h"

#include "ZFFileUtils.h"
#include "ZFLinkTracker.h"
#include "ZFURL.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"
#include "ZepPelmoHosts.h"
#include "ZepPlatformPaths.h"
#include "ZepTextEncoding.h"

#include <memory>
#include <mutex>

#ifndef TESSELLAR_GALLERY_WIDGET
#define TESSELLAR_GALLERY_WIDGET "Widget Gallery.widget"
#endif

namespace {

std::mutex sLock;
std::unique_ptr<ZepSupportTable> sTable;

// The XPath value of "string(/support/<key>)"; false when it is not a text.
bool Evaluate(const ZRK::SmartPtr<ZFXMLNode>& document, const ZFString& key, ZFString& text) {
    try {
        ZFXPath::Value v =
            ZFXPath::Evaluate(document, ZFString("string(/support/") + key + ZFString(")"));
        if (v.kind != ZFXPath::Value::kXPathString)
            return false;
        text = v.GetAsString();
        return true;
    } catch (...) {
        return false;
    }
}

void Load(ZepSupportTable& table) {
    ZFPath file = ZepGetApplicationResourcesDirectory() / ZFPath(ZFString("support.xml"));
    unsigned encoding = kZepEncodingNone;
    ZFString text;
    // A file that cannot be read or parsed leaves the table empty, without even the defaults set
    // further down.
    if (!ZFFileUtils::ReadTextFile(file, encoding, text))
        return;
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    if (parser.Parse(text, doc).code != ZFXMLError::kNoError)
        return;
    ZRK::SmartPtr<ZFXMLNode> document(doc);

    for (const char* key : {"main_site_url", "gallery_url", "url_sign_up", "url_copyright_policy",
                            "url_terms_of_service", "url_privacy_policy", "search_hud_url"})
        ZepReadSupportValue(document, key, table);

    // Results are ignored here because a failed read leaves the text empty and ZepAddTrackedURL
    // then adds nothing. With url_help and spaceid_dock but no spaceid_gear_menu, only
    // url_help_dock is made.
    ZFString dock, gear, oobe, about;
    Evaluate(document, "spaceid_dock", dock);
    Evaluate(document, "spaceid_gear_menu", gear);
    Evaluate(document, "spaceid_oobe", oobe);
    Evaluate(document, "spaceid_about", about);

    ZFString help, feedback, tour;
    Evaluate(document, "url_help", help);
    ZepAddTrackedURL(help, "url_help_dock", dock, table);
    ZepAddTrackedURL(help, "url_help_gear_menu", gear, table);
    Evaluate(document, "url_feedback", feedback);
    ZepAddTrackedURL(feedback, "url_feedback_dock", dock, table);
    ZepAddTrackedURL(feedback, "url_feedback_gear_menu", gear, table);
    Evaluate(document, "url_tour", tour);
    ZepAddTrackedURL(tour, "url_tour_dock", dock, table);
    ZepAddTrackedURL(tour, "url_tour_gear_menu", gear, table);
    ZepAddTrackedURL(tour, "url_tour_oobe", oobe, table);
    ZepAddTrackedURL(tour, "url_tour_about", about, table);

    ZFString value;
    table.emplace("locale", Evaluate(document, "locale", value) ? value : ZFString("US"));
    value.clear();
    table.emplace("heads_up_key",
                  Evaluate(document, "heads_up_key", value) ? value : ZFString("F8"));
    value.clear();
    // XPath turns a missing element into an empty string, so the default depends on the text being
    // empty, not on the result of Evaluate.
    Evaluate(document, "gallery_widget_name", value);
    table.emplace("gallery_widget_name",
                  value.empty() ? ZFString(TESSELLAR_GALLERY_WIDGET) : value);
}

} // namespace

void ZepReadSupportValue(const ZRK::SmartPtr<ZFXMLNode>& document, const ZFString& key,
                         ZepSupportTable& table) {
    ZFString text;
    if (!Evaluate(document, key, text))
        return;
    // Tests the host of the parsed address, so a maker domain that merely appears in the path or
    // query does not count.
    if (ZepIsPelmoDomain(ZFURL(text).GetHostName()))
        table.emplace(key, text);
}

void ZepAddTrackedURL(const ZFString& base, const ZFString& key, const ZFString& spaceID,
                      ZepSupportTable& table) {
    if (base.empty() || spaceID.empty())
        return;
    ZFLinkTracker tracker;
    tracker.AddSpaceID(spaceID);
    tracker.AddUserID();
    tracker.SetTargetURL(base);
    table.emplace(key, tracker.GetURL(false));
}

ZFString ZepGetSupportString(const ZFString& key) {
    std::lock_guard<std::mutex> guard(sLock);
    // The table exists before Load runs, so a failed read is not repeated until
    // ZepResetSupportStrings. Load runs with sLock held, and std::mutex is not recursive: nothing
    // it calls may look up a support string.
    if (!sTable) {
        sTable = std::make_unique<ZepSupportTable>();
        Load(*sTable);
    }
    auto it = sTable->find(key);
    return it == sTable->end() ? ZFString() : it->second;
}

void ZepResetSupportStrings() {
    std::lock_guard<std::mutex> guard(sLock);
    sTable.reset();
}
