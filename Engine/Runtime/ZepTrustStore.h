// Widget trust: the packages the user accepted to run (the trust store) and the
// package digests the maker's service revoked (the revocation list). Both live
// in the engine preferences, shared by the engine process and every widget
// process without a lock between them: each load synchronises the preference
// store first, each save writes the whole value and synchronises, and the last
// writer wins.
//
// The trust store is the scrambled binary preference "TrustedWidgets"; its
// header has room for the login token that automatic login uses, but the
// token is a secret and lives in the secret store instead: the header's token
// field is written empty. A store written by an older version with a token in
// the header still yields it, and the next save moves it to the secret store.
//
// Everything here runs on the main thread of its process.
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <map>
#include <vector>

class ZFWidget;

// One accepted package.
struct ZepTrustRecord {
    // Bit of `flags`: the widget may use the stored login token.
    static constexpr uint64_t kLoginAllowed = 1;

    ZFString path; // resolved package path, the key of the store
    int32_t modDate = 0;
    ZFString md5;       // the package digest of the accepted form
    uint64_t flags = 0; // unknown bits read from storage are kept

    void Clear();
};

// ---- the trust store
using ZepTrustMap = std::map<ZFString, ZepTrustRecord>;

// Rereads "TrustedWidgets" into the working map and the stored login token. A
// missing, foreign (magic or version) or cut-short value empties the map;
// nothing is reported.
void ZepLoadTrustStore();
// Writes the working map to "TrustedWidgets" and, when this process changed
// it, the token to the secret store; synchronises the preference store.
void ZepSaveTrustStore();
// The working copy between a load and the next save.
const ZepTrustMap& ZepGetTrustMap();
const ZFString& ZepGetStoredLoginToken();
void ZepSetStoredLoginToken(const ZFString& token);
// Forgets this process's copy of the store and token, as a new process
// starts with none (tests use it to stand for a relaunch).
void ZepResetTrustStoreState();

// The stored form of a map and a token, and its reading: false when the magic
// or the version is wrong or the data ends early (the map is then empty; a
// token already read is kept in `token`). `tokenRead`, when given, tells
// whether the header up to the token was read.
ZFBuffer ZepEncodeTrustStore(const ZepTrustMap& map, const ZFString& token);
bool ZepDecodeTrustStore(const ZFBuffer& blob, ZepTrustMap& map, ZFString& token,
                         bool* tokenRead = nullptr);

// The record that describes the widget's package now; true when the store
// holds a record for the package path. `changed`: the stored digest differs.
// The digest kept in `md5` is the package-wide SHA-256, not the MD5.
bool ZepMakeTrustRecord(const ZRK::SmartPtr<ZFWidget>& widget, ZepTrustRecord& record,
                        bool& changed);
// Replaces (or adds) the record of the same path and saves the whole store.
void ZepUpdateTrustRecord(const ZepTrustRecord& record);
// Trusts the package in its present form without asking.
void ZepRefreshTrust(const ZRK::SmartPtr<ZFWidget>& widget);
// ZepRefreshTrust for every path of the engine preference "LoadedWidgets".
void ZepTrustLoadedWidgets();

// ---- the revocation list
struct ZepRevocationEntry {
    ZFString md5;
    int32_t code = 0;
};

enum ZepRevocationCode : int32_t {
    kNotRevoked = 0,
    kRevokedFixed = 1,   // a fixed version is available
    kRevokedPending = 2, // a fix is pending
    kRevoked = 3,        // any other code means revoked
};

// Reads "rlist" once per process.
void ZepLoadRevocationList();
// Replaces the list by the "/rlist/rev" entries of the text; a text that does
// not parse leaves it empty.
void ZepParseRevocationList(const ZFString& xml);
const std::vector<ZepRevocationEntry>& ZepGetRevocationList();
// The code of the first entry with the package's digest; 0 when none.
int32_t ZepGetRevocationCode(const ZRK::SmartPtr<ZFWidget>& widget);
// Parses the list; only when it parsed, stores the seed ("rseed") and the
// list ("rlist", scrambled), makes it the list in force and has every open
// widget checked again. False (nothing changed) for a text that does not parse.
bool ZepStoreRevocationList(const ZFString& seed, const ZFString& xml);
// What runs after a new list was stored: the check of the open widgets
// against it. None by default.
using ZepRevocationRecheckHook = void (*)();
void ZepSetRevocationRecheckHook(ZepRevocationRecheckHook hook);
// Forgets the list and its loaded mark (a fresh process, for tests).
void ZepResetRevocationList();

// Moves the package into the disabled-widgets folder of the user's Widgets
// folder; false only when that folder cannot be made. A package already
// inside it stays; a failed move leaves the package where it was. `moved`,
// when given, tells whether the package is in that folder afterwards.
bool ZepDisableWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool* moved = nullptr);
