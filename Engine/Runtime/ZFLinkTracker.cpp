/*
 * Builds tracked links. A ZFLinkTracker collects key/value pairs in fBlock, with fWrite at the
 * terminating NUL and fRoom counting the bytes left; GetURL then has the block checked, encoded
 * and set into the redirect URL, appends the target and starts a new block. Pairs must therefore
 * be added again for each link. The machine id used by AddUserID is derived from a network
 * interface's address and the user's login name.
 */
#include "ZFLinkTracker.h"

#include "ZFURL.h"
#include "ZepDigest.h"
#include "ZepPelmoHosts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TESSELLAR_CLICK_REDIRECT_URL
#define TESSELLAR_CLICK_REDIRECT_URL "http://rd.pelmo.com/"
#endif

namespace {

void MD5Hex(const std::string& bytes, char out[33]) {
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()),
              static_cast<unsigned>(bytes.size()));
    MD5FinalString(out, &context);
}

// Verifies the whole block before it is encoded. A stray 0x04 inside a key fails the character
// test, and one at the very end fails because no 0x03 follows it. An empty value passes, an empty
// key does not.
bool CheckPairs(const char* block) {
    // After the leading 0x04: key 0x03 value (0x04 key 0x03 value)*.
    if (*block != '\x04')
        return false;
    const char* p = block + 1;
    for (;;) {
        const char* keyEnd = strchr(p, '\x03');
        if (!keyEnd)
            return false;
        std::string key(p, keyEnd);
        if (!ZepIsValidTrackingPair(true, key.c_str()))
            return false;
        p = keyEnd + 1;
        const char* valueEnd = strchr(p, '\x04');
        std::string value = valueEnd ? std::string(p, valueEnd) : std::string(p);
        if (!ZepIsValidTrackingPair(false, value.c_str()))
            return false;
        if (!valueEnd)
            return true;
        p = valueEnd + 1;
    }
}

} // namespace

// fBlock has one byte more than fRoom counts, which leaves space for the terminating NUL when the
// block is exactly full.
ZFLinkTracker::ZFLinkTracker() : fRoom(kBlockSize), fWrite(fBlock) {
    memset(fBlock, 0, sizeof fBlock);
}

const char* ZFLinkTracker::GetRedirectBase() {
    return TESSELLAR_CLICK_REDIRECT_URL;
}

bool ZFLinkTracker::AddSpaceID(const ZFString& spaceID) {
    // On failure fWrite becomes null, and ZepAddTrackingPair refuses a null position, so all later
    // pairs fail until GetURL resets the block.
    fWrite = ZepAddTrackingPair(fWrite, fRoom, "_S", spaceID.c_str());
    return fWrite != nullptr;
}

bool ZFLinkTracker::AddUserID() {
    fWrite = ZepAddTrackingPair(fWrite, fRoom, "_U", ZepGetMachineID().c_str());
    return fWrite != nullptr;
}

ZFString ZFLinkTracker::GetURL(bool) {
    // For a foreign host this returns before the reset, so the collected pairs stay in the block.
    if (!ZepIsPelmoDomain(ZFURL(fTargetURL).GetHostName()))
        return fTargetURL;
    std::vector<char> output(kBlockSize);
    int result = ZepInsertTrackingBlock(output.data(), output.size(), GetRedirectBase(), fBlock);
    // The block is emptied whether or not the insertion worked. On failure, which includes a block
    // without pairs, the plain target is returned.
    memset(fBlock, 0, sizeof fBlock);
    fWrite = fBlock;
    fRoom = kBlockSize;
    if (result != 0)
        return fTargetURL;
    std::string link = std::string(output.data()) + "/*" + fTargetURL.c_str();
    return ZFString(link.c_str());
}

char* ZepAddTrackingPair(char* position, uint32_t& room, const char* key, const char* value) {
    if (!position || !key || !value)
        return nullptr;
    // The 2 counts the separators; the NUL is not counted. The key _S with the value 12 needs 6
    // bytes, so room falls from 8192 to 8186. The test comes before any write, so a pair that
    // doesn't fit leaves the block intact.
    size_t need = strlen(key) + strlen(value) + 2;
    if (need > room)
        return nullptr;
    room -= static_cast<uint32_t>(need);
    *position++ = '\x04';
    memcpy(position, key, strlen(key));
    position += strlen(key);
    *position++ = '\x03';
    memcpy(position, value, strlen(value));
    position += strlen(value);
    *position = '\0';
    return position;
}

bool ZepIsValidTrackingPair(bool isKey, const char* text) {
    if (!text)
        return false;
    size_t length = strlen(text);
    if (isKey && (length < 1 || length > 8))
        return false;
    // Read as unsigned, so bytes above 0x7F don't turn negative and slip past the upper limit for
    // values.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (isKey) {
            if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
                  (*p >= '0' && *p <= '9') || *p == '_'))
                return false;
        } else if (*p < 0x20 || *p > 0x7F) {
            return false;
        }
    }
    return true;
}

// The output needs four characters for each started group of three bytes, plus the NUL. Padding is
// '-' instead of '=', so the single byte 0x41 becomes QQ--.
int ZepEncodeTrackingBlock(const unsigned char* input, char* output, unsigned long length) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    if (!input || !output) {
        errno = EFAULT;
        return -1;
    }
    if (length == 0) {
        errno = EINVAL;
        return -2;
    }
    char* out = output;
    unsigned long i = 0;
    for (; i + 2 < length; i += 3) {
        unsigned v = (input[i] << 16) | (input[i + 1] << 8) | input[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One or two bytes remain. Missing ones count as zero bits, and each is marked by one '-'.
    if (i < length) {
        unsigned v = input[i] << 16;
        if (i + 1 < length)
            v |= input[i + 1] << 8;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '-';
        *out++ = '-';
    }
    *out = '\0';
    return 0;
}

int ZepInsertTrackingBlock(char* output, unsigned long size, const char* url, const char* block) {
    if (!output || !url || !block || size == 0)
        return -2;
    std::string text(url);
    // The block goes before a '?', or before a '/' followed by '*' or '?', whichever comes first,
    // and otherwise at the end. In a/b?c the head is a/b and ?c follows the block.
    size_t insert = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '?' ||
            (text[i] == '/' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '?'))) {
            insert = i;
            break;
        }
    }
    size_t n = strlen(block);
    std::string head = text.substr(0, insert);
    if (head.size() >= size)
        return -2;
    unsigned long roomLeft = size - head.size();
    // An early estimate of the encoded size plus the six characters of ";_plc="; the exact length
    // is tested again once the result is built.
    if (n * 4 / 3 + 6 >= roomLeft)
        return -2;
    if (n == 0)
        return -10;
    if (!CheckPairs(block))
        return -2;
    // The bytes after the leading 0x04, with the block's terminating NUL.
    std::vector<char> encoded((n / 3 + 2) * 4 + 1);
    // Skipping the leading 0x04 while keeping the length n makes the terminating NUL the last byte
    // encoded.
    if (ZepEncodeTrackingBlock(reinterpret_cast<const unsigned char*>(block + 1), encoded.data(),
                               n) != 0)
        return -10;
    std::string result = head + ";_plc=" + encoded.data() + text.substr(insert);
    if (result.size() + 1 > size)
        return -2;
    memcpy(output, result.c_str(), result.size() + 1);
    return 0;
}

ZFString GetMACAddress() {
    // The first Ethernet-like interface by name, the loopback left out.
    std::vector<std::string> names;
    if (DIR* dir = opendir("/sys/class/net")) {
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && strcmp(entry->d_name, "lo") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    // Directory order is not fixed, so sorting keeps the chosen interface, and the machine id
    // built on it, the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        FILE* f = fopen(("/sys/class/net/" + name + "/address").c_str(), "r");
        if (!f)
            continue;
        unsigned b[6];
        int n = fscanf(f, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
        fclose(f);
        // An address that doesn't read as six bytes, or is all zeros, passes the turn to the next
        // interface.
        if (n != 6 || (b[0] | b[1] | b[2] | b[3] | b[4] | b[5]) == 0)
            continue;
        char text[16];
        snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x", b[0], b[1], b[2], b[3], b[4],
                 b[5]);
        return ZFString(text);
    }
    printf("GetMACAddress: GetMACAddress failed with 0x%08x\n", 5u);
    return ZFString();
}

// Fills 32 characters and a NUL: 26 hex digits from the hash of the address, the fixed 12, and
// four digits from the hash of the login name. Fails on a buffer under 33 bytes or when no address
// is found.
bool ZepComputeMachineID(char* buffer, unsigned long size) {
    if (!buffer || size < 33)
        return false;
    ZFString address = GetMACAddress();
    if (address.empty())
        return false;
    char digest[33];
    MD5Hex(std::string(address.c_str()) + ":wuj", digest);
    memcpy(buffer, digest, 26);
    char user[33];
    // Stays all zeros when the user can't be looked up or the name has 63 characters or more, so
    // the id then ends in 0000.
    memset(user, '0', 32);
    user[32] = '\0';
    struct passwd entry;
    struct passwd* found = nullptr;
    char scratch[4096];
    if (getpwuid_r(getuid(), &entry, scratch, sizeof scratch, &found) == 0 && found &&
        strlen(found->pw_name) < 63)
        MD5Hex(found->pw_name, user);
    buffer[26] = '1';
    buffer[27] = '2';
    memcpy(buffer + 28, user, 4);
    buffer[32] = '\0';
    return true;
}

ZFString ZepGetMachineID() {
    char buffer[33];
    if (!ZepComputeMachineID(buffer, sizeof buffer))
        return ZFString();
    return ZFString(buffer);
}
