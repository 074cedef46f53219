#include "ZepTrustStore.h"

#include "ZFBinaryData.h"
#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"
#include "ZepLocalizedStrings.h"
#include "ZepResolvePath.h"
#include "ZepScramble.h"
#include "ZepSecretStore.h"
#include "ZepWidgetSecurity.h"

#include <cstdio>

namespace {

constexpr uint32_t kTrustMagic = 0xEDEDEDED;
constexpr uint16_t kTrustVersion = 1;
constexpr ZFBinaryData::WhichEnd kOrder = ZFBinaryData::kHostOrder;

const char kTrustedWidgetsKey[] = "TrustedWidgets";
const char kRevocationListKey[] = "rlist";
const char kRevocationSeedKey[] = "rseed";
// Where the login token is kept in the secret store.
const char kSecretKind[] = "engine";
const char kSecretKey[] = "LoginToken";

// Process-wide state; made before main and gone at exit.
ZepTrustMap sTrustMap;
ZFString sLoginToken;
// Whether this process changed the token (or read one from an older value)
// since its last save. Only then does a save touch the secret store: a
// process that merely updates a widget's record, and may not have been able
// to read the secret, must not erase the token the engine keeps there.
bool sLoginTokenChanged = false;
std::vector<ZepRevocationEntry> sRevocations;
bool sRevocationsLoaded = false;
ZepRevocationRecheckHook sRecheckHook = nullptr;

ZFPrefs& EnginePrefs() {
    return *ZFEngine::Get()->GetPrefs();
}

ZFString PackagePath(const ZRK::SmartPtr<ZFWidget>& widget) {
    return widget->GetWidgetPath().native_string();
}

// What decides "unchanged": the digest over every file of the package, the
// same for its folder, zip and flattened forms. The description's MD5 alone
// would let any other file change unseen.
ZFString TrustDigest(const ZRK::SmartPtr<ZFWidget>& widget) {
    return widget->GetSHA256();
}

// The entries of a revocation text; false when it does not parse or its
// "/rlist/rev" is not a node set.
bool ReadRevocationList(const ZFString& xml, std::vector<ZepRevocationEntry>& entries) {
    entries.clear();
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ZFXPath::Value list;
    try {
        ZFXMLError error = parser.Parse(xml, doc);
        if (error.code != ZFXMLError::kNoError)
            return false;
        list = ZFXPath::Evaluate(doc, "/rlist/rev");
    } catch (...) {
        return false;
    }
    if (list.kind != ZFXPath::Value::kXPathNodeSet)
        return false;
    for (const ZRK::SmartPtr<ZFXMLNode>& rev : list.nodes) {
        ZRK::SmartPtr<ZFXMLNode> text = rev->GetFirstChild();
        if (!text)
            continue;
        ZepRevocationEntry entry;
        entry.code = rev->GetAttribute(ZFString("code")).to_int();
        if (entry.code == kNotRevoked)
            entry.code = kRevoked;
        entry.md5 = text->GetValue();
        entries.push_back(entry);
    }
    return true;
}

} // namespace

void ZepTrustRecord::Clear() {
    path = ZFString();
    md5 = ZFString();
    modDate = 0;
    flags = 0;
}

// ---- the stored form

ZFBuffer ZepEncodeTrustStore(const ZepTrustMap& map, const ZFString& token) {
    ZFBinaryData blob;
    blob.AddUInt32(kTrustMagic, kOrder);
    blob.AddUInt16(kTrustVersion, kOrder);
    blob.AddNullTerminatedString(token);
    blob.AddUInt32(static_cast<unsigned long>(map.size()), kOrder);
    for (const auto& [path, record] : map) {
        blob.AddNullTerminatedString(record.path);
        // The date goes out sign-extended to 64 bits.
        blob.AddUInt64(static_cast<unsigned long long>(static_cast<int64_t>(record.modDate)),
                       kOrder);
        blob.AddNullTerminatedString(record.md5);
        blob.AddUInt64(record.flags, kOrder);
    }
    return blob;
}

bool ZepDecodeTrustStore(const ZFBuffer& bytes, ZepTrustMap& map, ZFString& token,
                         bool* tokenRead) {
    map.clear();
    if (tokenRead)
        *tokenRead = false;
    if (bytes.GetLength() == 0)
        return false;
    ZFBinaryData blob(bytes);
    blob.Reset();
    try {
        if (blob.GetUInt32(kOrder) != kTrustMagic)
            return false;
        if (blob.GetUInt16(kOrder) != kTrustVersion)
            return false;
        token = blob.GetNullTerminatedString();
        if (tokenRead)
            *tokenRead = true;
        uint32_t count = blob.GetUInt32(kOrder);
        for (uint32_t i = 0; i < count; ++i) {
            ZepTrustRecord record;
            record.path = blob.GetNullTerminatedString();
            record.modDate = static_cast<int32_t>(static_cast<uint32_t>(blob.GetUInt64(kOrder)));
            record.md5 = blob.GetNullTerminatedString();
            record.flags = blob.GetUInt64(kOrder);
            map[record.path] = record;
        }
    } catch (const ZFBinaryData::OutOfData&) {
        map.clear();
        return false;
    }
    return true;
}

// ---- the trust store

void ZepLoadTrustStore() {
    ZFPrefs& prefs = EnginePrefs();
    prefs.Synchronize();
    ZFBuffer stored;
    prefs.GetData(ZFString(kTrustedWidgetsKey), stored);
    ZFBuffer blob = ZepScrambleData(stored, false);

    ZFString token = sLoginToken;
    bool tokenRead = false;
    ZepDecodeTrustStore(blob, sTrustMap, token, &tokenRead);
    if (!tokenRead)
        return; // a foreign or empty value keeps the token read before
    // A value cut short in its records still gives the token its header held.
    if (token.empty()) {
        // The header is written empty: the token is in the secret store.
        ZFString secret;
        if (ZepSecretStore::Lookup(ZFString(kSecretKind), ZFString(kSecretKey), secret))
            token = secret;
    } else {
        // An older value held the token itself: the next save moves it.
        sLoginTokenChanged = true;
    }
    sLoginToken = token;
}

void ZepSaveTrustStore() {
    // The token never goes into the preference, only into the secret store.
    if (sLoginTokenChanged) {
        if (sLoginToken.empty()) {
            ZepSecretStore::Remove(ZFString(kSecretKind), ZFString(kSecretKey));
        } else if (!ZepSecretStore::Store(ZFString(kSecretKind), ZFString(kSecretKey),
                                          sLoginToken)) {
            std::fprintf(stderr, "Could not store the login token in the secret store\n");
        }
        sLoginTokenChanged = false;
    }
    ZFBuffer blob = ZepScrambleData(ZepEncodeTrustStore(sTrustMap, ZFString()), false);
    ZFPrefs& prefs = EnginePrefs();
    prefs.SetData(ZFString(kTrustedWidgetsKey), blob.GetBytes(), blob.GetLength());
    prefs.Synchronize();
}

const ZepTrustMap& ZepGetTrustMap() {
    return sTrustMap;
}

const ZFString& ZepGetStoredLoginToken() {
    return sLoginToken;
}

void ZepSetStoredLoginToken(const ZFString& token) {
    sLoginToken = token;
    sLoginTokenChanged = true;
}

void ZepResetTrustStoreState() {
    sTrustMap.clear();
    sLoginToken = ZFString();
    sLoginTokenChanged = false;
}

bool ZepMakeTrustRecord(const ZRK::SmartPtr<ZFWidget>& widget, ZepTrustRecord& record,
                        bool& changed) {
    ZFString key = ZepResolvePath(PackagePath(widget));
    changed = false;
    record.Clear();
    ZepLoadTrustStore();

    auto found = sTrustMap.find(key);
    if (found == sTrustMap.end()) {
        record.path = key;
        record.modDate = widget->GetModDate();
        record.md5 = TrustDigest(widget);
        return false;
    }
    record = found->second;
    int32_t date = widget->GetModDate();
    ZFString md5 = TrustDigest(widget);
    if (!(md5 == record.md5)) {
        // The package changed: the stored date stays until it is accepted.
        record.md5 = md5;
        changed = true;
    } else {
        record.modDate = date;
    }
    return true;
}

void ZepUpdateTrustRecord(const ZepTrustRecord& record) {
    sTrustMap.erase(record.path);
    sTrustMap[record.path] = record;
    ZepSaveTrustStore();
}

void ZepRefreshTrust(const ZRK::SmartPtr<ZFWidget>& widget) {
    ZepTrustRecord record;
    bool changed = false;
    bool found = ZepMakeTrustRecord(widget, record, changed);
    if (found && !changed)
        return;
    // A changed package keeps the login permission only when its signature
    // grants it again.
    if (changed) {
        record.flags &= ~ZepTrustRecord::kLoginAllowed;
        if (ZepSignatureGrantsLogin(ZepVerifyWidgetSignature(widget)))
            record.flags |= ZepTrustRecord::kLoginAllowed;
    }
    ZepUpdateTrustRecord(record);
}

void ZepTrustLoadedWidgets() {
    std::vector<ZFString> paths;
    if (!EnginePrefs().GetStringArray(ZFString("LoadedWidgets"), paths))
        return;
    for (const ZFString& path : paths) {
        try {
            ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(path);
            if (!widget)
                continue;
            // A package that does not open has no digest to trust.
            if (widget->Open() != ZFWidgetFile::kOpenOK)
                continue;
            ZepRefreshTrust(widget);
            widget->Close();
        } catch (...) {
            // One widget that fails does not stop the others.
        }
    }
}

// ---- the revocation list

void ZepParseRevocationList(const ZFString& xml) {
    std::vector<ZepRevocationEntry> entries;
    bool parsed = ReadRevocationList(xml, entries);
    sRevocations = entries;
    if (parsed)
        sRevocationsLoaded = true;
}

void ZepLoadRevocationList() {
    if (sRevocationsLoaded)
        return;
    ZFString xml;
    if (EnginePrefs().GetScrambledData(ZFString(kRevocationListKey), xml))
        ZepParseRevocationList(xml);
    // Read once per process, whether or not there was a usable list.
    sRevocationsLoaded = true;
}

const std::vector<ZepRevocationEntry>& ZepGetRevocationList() {
    return sRevocations;
}

int32_t ZepGetRevocationCode(const ZRK::SmartPtr<ZFWidget>& widget) {
    ZepLoadRevocationList();
    for (const ZepRevocationEntry& entry : sRevocations) {
        if (entry.md5 == widget->GetMD5())
            return entry.code;
    }
    return kNotRevoked;
}

bool ZepStoreRevocationList(const ZFString& seed, const ZFString& xml) {
    // A damaged answer must not replace the list in force: it is stored, and
    // its seed with it, only once it parsed.
    std::vector<ZepRevocationEntry> entries;
    if (!ReadRevocationList(xml, entries)) {
        std::fprintf(stderr, "The revocation list received does not parse; the stored one stays\n");
        return false;
    }
    ZFPrefs& prefs = EnginePrefs();
    prefs.SetString(ZFString(kRevocationSeedKey), seed);
    prefs.SetScrambledData(ZFString(kRevocationListKey), xml);
    sRevocations = entries;
    sRevocationsLoaded = true;
    if (sRecheckHook)
        sRecheckHook();
    return true;
}

void ZepSetRevocationRecheckHook(ZepRevocationRecheckHook hook) {
    sRecheckHook = hook;
}

void ZepResetRevocationList() {
    sRevocations.clear();
    sRevocationsLoaded = false;
}

bool ZepDisableWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool* moved) {
    if (moved)
        *moved = false;
    ZFPath folder = ZFPath(ZepGetWidgetsFolderPath()) /
                    ZFPath(ZepGetLocalizedString(ZFString("disabled_widgets_folder")));
    ZFString folderText = folder.native_string();
    if (!ZFFileUtils::IsDirectory(folder) && !ZepCreateDirectory(folderText))
        return false;
    ZFString package = PackagePath(widget);
    // Compared as the file system sees them, so that neither a ".." nor a
    // symbolic link makes a package look inside (or outside) the folder.
    if (ZepResolvePath(package).starts_with(ZepResolvePath(folderText) + ZFString("/"))) {
        if (moved)
            *moved = true; // it is where a move would have put it
        return true;
    }
    bool done = ZepMoveFile(package, folderText, kFileConflictKeepBoth);
    if (moved)
        *moved = done;
    return true;
}
