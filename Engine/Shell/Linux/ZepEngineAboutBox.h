// The engine's own about box, opened from the status menu: its pictures with
// the engine's version and the links of the support settings. One at a time:
// opening it again brings the open one to the front. Engine process, main
// thread only.
#pragma once

void ZepShowEngineAboutBox();
void ZepCloseEngineAboutBox();
bool ZepIsEngineAboutBoxOpen();
