// The status check over a synchronous GET of the status address.
#include "StatusCheck.h"
#include "HTTP.h"
#include "PluginLog.h"
#include "PluginVersion.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#ifndef PINSTMAC_STATUS_HOST
#error "PINSTMAC_STATUS_HOST (the host of the status service) must be set by the build"
#endif
#ifndef PINSTMAC_STATUS_SCHEME
#define PINSTMAC_STATUS_SCHEME "https"
#endif

namespace {

StatusCheck* sInstance = nullptr;

std::string& StatusURL() {
    static std::string url = std::string(PINSTMAC_STATUS_SCHEME) + "://" + PINSTMAC_STATUS_HOST +
                             "/bellwick/pinstaller/mac/plugin/" + PINSTMAC_VERSION_TEXT;
    return url;
}

// The next white-space-separated word from `at`; empty at the end.
std::string NextWord(const std::string& text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return text.substr(start, at - start);
}

} // namespace

StatusCheck::StatusCheck() : fStatus("pending") {
    PLOG("Creating StatusCheck\n");
}

StatusCheck::~StatusCheck() {
    PLOG("StatusCheck destroyed\n");
}

StatusCheck* StatusCheck::Instance() {
    if (!sInstance)
        sInstance = new StatusCheck;
    return sInstance;
}

void StatusCheck::Destroy() {
    delete sInstance;
    sInstance = nullptr;
}

std::string StatusCheck::GetStatusURL() {
    return StatusURL();
}

void StatusCheck::SetStatusURL(const std::string& url) {
    StatusURL() = url;
}

void StatusCheck::Check() {
    PLOG("Checking status...\n");
    // The semicolons of the version text travel escaped, like its blanks
    // (which the request layer escapes), so that no server reads the rest of
    // the path as parameters.
    std::string url;
    for (char c : StatusURL())
        url += c == ';' ? std::string("%3B") : std::string(1, c);
    ReadReply(HTTPGetSync(url));
}

void StatusCheck::ReadReply(const std::string& body) {
    if (body.empty()) {
        PLOG("Status is BAD\n");
        fStatus = "fail";
        return;
    }
    // The flag is a decimal integer at the start of the first word (an
    // optional sign, then digits); a reply that does not start so reads as 0.
    size_t at = 0;
    while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at])))
        ++at;
    const char* start = body.c_str() + at;
    char* end = nullptr;
    errno = 0;
    long long flag = std::strtoll(start, &end, 10);
    bool isNumber = end != start && !std::isspace(static_cast<unsigned char>(*start));
    if (!isNumber) {
        flag = 0;
    } else {
        at = static_cast<size_t>(end - body.c_str());
        std::string version = NextWord(body, at);
        if (!version.empty())
            fSiteLockVersion = version;
        std::string url = NextWord(body, at);
        if (!url.empty())
            fSiteLockURL = url;
    }
    if (flag != 0) {
        PLOG("Status is GOOD\n");
        fStatus = "ok";
    } else {
        PLOG("Status is BAD\n");
        fStatus = "fail";
    }
}
