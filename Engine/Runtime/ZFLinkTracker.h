// ZFLinkTracker: turns a link to the maker's sites into a tracked link through
// the maker's click-redirect service, carrying a small block of key/value
// pairs (a space id, the anonymous machine id) encoded in a URL-safe Base64
// behind ";_plc=". Links to other sites are left untouched.
#pragma once

#include "ZFString.h"

#include <cstdint>

class ZFLinkTracker {
public:
    static constexpr unsigned kBlockSize = 8192;

    ZFLinkTracker();

    void SetTargetURL(const ZFString& url) { fTargetURL = url; }
    const ZFString& GetTargetURL() const { return fTargetURL; }
    // Each adds one pair; false once the block is full (later pairs fail too).
    bool AddSpaceID(const ZFString& spaceID);
    bool AddUserID();
    // The tracked link for a target on the maker's domains (the block is then
    // emptied), otherwise the target unchanged. `unused` is kept for callers.
    ZFString GetURL(bool unused = false);

    // The click-redirect service's base URL (a build setting).
    static const char* GetRedirectBase();

private:
    ZFString fTargetURL;
    uint32_t fRoom;
    char fBlock[kBlockSize + 1];
    char* fWrite;
};

// Appends 0x04, key, 0x03, value at `position`; the new end, or null when the
// pair does not fit in `room` (which then stays as it was).
char* ZepAddTrackingPair(char* position, uint32_t& room, const char* key, const char* value);
// Whether the text may be a key (1-8 of [A-Za-z0-9_]) or a value (bytes 0x20-0x7F).
bool ZepIsValidTrackingPair(bool isKey, const char* text);
// The URL-safe Base64 of `length` bytes, NUL-terminated: 0, -1 for a missing
// buffer, -2 for a length of 0.
int ZepEncodeTrackingBlock(const unsigned char* input, char* output, unsigned long length);
// The URL with ";_plc=" and the encoded block inserted: 0, -2 for a missing
// argument, no room or a bad pair, -10 when the encoding fails.
int ZepInsertTrackingBlock(char* output, unsigned long size, const char* url, const char* block);
// The anonymous machine id (32 characters), or the empty text.
ZFString ZepGetMachineID();
bool ZepComputeMachineID(char* buffer, unsigned long size);
// "xxxx:xxxx:xxxx" of the first Ethernet interface, or the empty text.
ZFString GetMACAddress();
