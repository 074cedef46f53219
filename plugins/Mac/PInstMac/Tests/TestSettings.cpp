// Built only into the plug-in file that the page tests load, never into the
// shipped one: the deployment settings that the build fixes (the status
// service, the pinned certificates, the helper beside the plug-in) come from
// the test's environment instead, so that a test can serve the status answer
// from a loopback server and sign with keys it made itself.
#include "CertVerify.h"
#include "Installer.h"
#include "StatusCheck.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

__attribute__((constructor)) void TakeSettingsFromTheTest() {
    if (const char* url = std::getenv("PINSTMAC_TEST_STATUS_URL"))
        StatusCheck::SetStatusURL(url);
    const char* maker = std::getenv("PINSTMAC_TEST_MAKER_PEM");
    const char* issuer = std::getenv("PINSTMAC_TEST_ISSUER_PEM");
    if (maker && issuer)
        CertVerify::SetPinnedCertificates(ReadAll(maker), ReadAll(issuer));
    if (const char* helper = std::getenv("PINSTMAC_TEST_HELPER"))
        Installer::SetHelperPath(helper);
}

} // namespace
