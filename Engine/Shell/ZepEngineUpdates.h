// The engine update check: the engine asks the maker's web service whether a
// newer engine exists, tells the user, offers the download page, obeys a
// forced update by quitting, and fetches the widget revocation list whenever
// the service announces a new one. Automatic checks come from the daily
// timer, manual ones from the menus (and end with a manual widget check).
//
// Engine process, main thread.
#pragma once

#include "ZFString.h"

class ZFWebRequest;

// The entry of both triggers; does nothing while it runs already.
void ZepCheckForEngineUpdate(bool automatic);
// Builds and posts the check: false while another call is building one.
bool ZepRunEngineUpdateCheck(bool automatic);
// The completion of the check; owns and releases the request and its context.
void ZepOnEngineUpdateResponse(ZFWebRequest* request, void* context);

// The time-out of the check and of the revocation list's fetch, in seconds
// (60; tests shorten it).
void ZepSetEngineUpdateTimeout(int seconds);
