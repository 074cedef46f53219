// The plug-in's version text: the version number, the build date and the
// build time joined by "; ". The status service is asked under it.
#pragma once

#define PINSTMAC_VERSION_NUMBER "1.0.105"
#define PINSTMAC_VERSION_TEXT PINSTMAC_VERSION_NUMBER "; " __DATE__ "; " __TIME__
