// The engine preferences dialog wired to the shell: the reveal key of the
// application controller and the engine's autostart entry. Engine process,
// once the display is open.
#pragma once

// Installs the dialog's services and makes its shared instance.
void ZepInstallEnginePreferences();
