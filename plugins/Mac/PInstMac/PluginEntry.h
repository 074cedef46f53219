// The plug-in's outer shell: the three exports through which the browser
// enters, and the instance callbacks (prefix PNPP_) it calls for every
// embedding of the plug-in in a page.
#pragma once

#include "PluginInterface.h"

#define PINSTMAC_EXPORT __attribute__((visibility("default")))

extern "C" {
// Keeps the browser's table (no copy); 0.
PINSTMAC_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
// Fills the plug-in's table; 0.
PINSTMAC_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
// Runs PNPP_Shutdown; 0.
PINSTMAC_EXPORT NPError NP_Shutdown();

using PNPP_ShutdownProcPtr = void (*)();
// The older single entry, for hosts that enter through one call: copies the
// browser's table into one of the plug-in's own, fills the plug-in's table and
// hands out the shutdown function. A host entering here gets one added
// reference with every script interface it is handed.
PINSTMAC_EXPORT NPError PInstMac_SingleEntry(NPNetscapeFuncs* browserFuncs,
                                             NPPluginFuncs* pluginFuncs,
                                             PNPP_ShutdownProcPtr* shutdown);
}

// The browser's table as the entry received it (null before).
NPNetscapeFuncs* GetBrowserFuncs();

NPError PNPP_New(NPMIMEType mimeType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                 char* argv[], NPSavedData* saved);
NPError PNPP_Destroy(NPP instance, NPSavedData** saved);
NPError PNPP_SetWindow(NPP instance, NPWindow* window);
NPError PNPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                       uint16_t* streamType);
NPError PNPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void PNPP_StreamAsFile(NPP instance, NPStream* stream, const char* fileName);
int32_t PNPP_WriteReady(NPP instance, NPStream* stream);
int32_t PNPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t length, void* buffer);
void PNPP_Print(NPP instance, NPPrint* platformPrint);
int16_t PNPP_HandleEvent(NPP instance, void* event);
void PNPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError PNPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError PNPP_SetValue(NPP instance, NPNVariable variable, void* value);
void PNPP_Shutdown();
