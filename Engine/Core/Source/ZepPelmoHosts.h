// Whether a host name belongs to the maker's own domains. The domain list is
// deployment configuration, the build setting TESSELLAR_MAKER_DOMAINS; tests
// replace it with ZepSetPelmoDomains.
#pragma once

#include "ZFString.h"

#include <vector>

// True when the host is one of the maker domains or lies inside one, on a label
// boundary, without regard to case.
bool ZepIsPelmoDomain(const ZFString& host);
// True when the host is a named host inside one of the maker domains (the bare
// domain itself is not).
bool ZepIsPelmoServiceHost(const ZFString& host);

// The maker domains, the main one first, then the regional ones.
std::vector<ZFString> ZepGetPelmoDomains();
void ZepSetPelmoDomains(const std::vector<ZFString>& domains);
