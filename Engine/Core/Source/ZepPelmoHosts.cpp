/*
 * Decides whether a host name belongs to a list of domains. The list is split from a build setting
 * on first use, can be replaced as a whole, and is held in lower case so that lower-cased hosts
 * compare directly. Of the two tests, one accepts the bare domain and the other asks for a name
 * inside it.
 */
#include "ZepPelmoHosts.h"

#ifndef TESSELLAR_MAKER_DOMAINS
#define TESSELLAR_MAKER_DOMAINS ""
#endif

namespace {

// The deployment's maker domains (the build setting TESSELLAR_MAKER_DOMAINS):
// the main domain and two regional ones.
std::vector<ZFString>& Domains() {
    static std::vector<ZFString> domains = [] {
        std::vector<ZFString> list;
        for (const ZFString& d : ZFString(TESSELLAR_MAKER_DOMAINS).explode(',')) {
            ZFString name(d);
            name.trim();
            name.to_lower();
            if (!name.empty())
                list.push_back(name);
        }
        return list;
    }();
    return domains;
}

ZFString Normalised(const ZFString& text) {
    ZFString copy(text);
    copy.to_lower();
    return copy;
}

// Whether host ends with "." followed by domain, with at least one character
// before that ".".
bool IsInside(const ZFString& host, const ZFString& domain) {
    // The + 1 stands for the dot: for "maker.test" (10 characters), the 11 characters of
    // ".maker.test" are refused.
    if (domain.empty() || host.length() <= domain.length() + 1)
        return false;
    ZFString dotted(".");
    dotted += domain;
    return host.ends_with(dotted);
}

} // namespace

std::vector<ZFString> ZepGetPelmoDomains() {
    return Domains();
}

void ZepSetPelmoDomains(const std::vector<ZFString>& domains) {
    std::vector<ZFString> lowered;
    for (const ZFString& d : domains)
        lowered.push_back(Normalised(d));
    Domains() = lowered;
}

bool ZepIsPelmoDomain(const ZFString& host) {
    ZFString h = Normalised(host);
    if (h.empty())
        return false;
    for (const ZFString& domain : Domains()) {
        // ZepSetPelmoDomains keeps empty entries, and an empty domain would make dotted a lone
        // ".", matching any host that ends in a dot.
        if (domain.empty())
            continue;
        ZFString dotted(".");
        dotted += domain;
        if (h == domain || h.ends_with(dotted))
            return true;
    }
    return false;
}

bool ZepIsPelmoServiceHost(const ZFString& host) {
    ZFString h = Normalised(host);
    const std::vector<ZFString>& domains = Domains();
    for (auto it = domains.rbegin(); it != domains.rend(); ++it) {
        if (IsInside(h, *it))
            return true;
    }
    return false;
}
