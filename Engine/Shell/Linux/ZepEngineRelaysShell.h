// Connects the engine object's relays (ZepEngineRelays.h) to the engine's
// controller, its alerts and panels, the browser and the widget catalogue.
#pragma once

void ZepInstallEngineRelays();
