// The checks of the engine's open path: where the widget lies (offer to move
// it into the Widgets folder) and whether it may run (trust store, revocation
// list, signature, security prompt). The controller keeps them as hooks; this
// room fills them and has every open widget checked again when a new
// revocation list arrives.
#pragma once

struct ZepOpenHooks;

// Sets the location and security hooks of the open path.
void ZepInstallOpenChecks(ZepOpenHooks& hooks);
