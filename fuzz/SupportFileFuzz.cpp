// Feeds arbitrary bytes to the support-settings reader as the "support.xml"
// of the resources folder, and reads every key it knows.
#include "FuzzScratch.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"

#include <cstdint>

// Runs once before the first input, so the folder is registered a single time and each input only
// replaces support.xml inside it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchHome();
    fuzz::Empty(fuzz::ScratchRoot() / "Resources");
    ZepSetApplicationResourcesDirectory(ZFPath(fuzz::ScratchPath("Resources").c_str()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string path = fuzz::ScratchPath("Resources/support.xml");
    fuzz::WriteBytes(path, bytes, size);
    // One process runs many inputs, so settings read from the previous support.xml have to go
    // before the lookups meet the new one.
    ZepResetSupportStrings();
    // The list ends with an empty key. The answers are dropped, as no value is expected of them.
    for (const char* key :
         {"main_site_url", "gallery_url", "url_sign_up", "url_copyright_policy",
          "url_terms_of_service", "url_privacy_policy", "search_hud_url", "url_help_dock",
          "url_help_gear_menu", "url_feedback_dock", "url_feedback_gear_menu", "url_tour_dock",
          "url_tour_gear_menu", "url_tour_oobe", "url_tour_about", "locale", "heads_up_key",
          "gallery_widget_name", ""})
        (void)ZepGetSupportString(ZFString(key));
    return 0;
}
