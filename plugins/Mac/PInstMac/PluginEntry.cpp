// The entry points and the instance callbacks. An instance gets a script
// interface (the root object) only once the status service has been asked and
// the site lock allows the page.
#include "PluginEntry.h"
#include "Browser.h"
#include "PluginLog.h"
#include "PluginObject.h"
#include "SiteLock.h"
#include "StatusCheck.h"
#include "VKSPlatformObject.h"

#include <memory>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

#ifndef PINSTMAC_OLD_BROWSER_NAME
#error "PINSTMAC_OLD_BROWSER_NAME must be set by the build"
#endif

// Points either at the browser's own table, which must then outlive its use here, or at sOwnFuncs.
NPNetscapeFuncs* sBrowserFuncs = nullptr;
// The plug-in's own copy of the table, made by the single entry.
std::unique_ptr<NPNetscapeFuncs> sOwnFuncs;
// Set when the browser entered through the single entry: PNPP_GetValue then
// retains the object it hands out.
bool sRetainOnHandOut = false;

// True when the user agent names an old build (below 400) of the browser
// that cannot drive the plug-in. The last word of the text is judged; one
// that does not start with a number is not an old build.
bool IsOldBrowser(const char* userAgent) {
    // The slash belongs to the marker, so the name must be followed directly by a version
    // somewhere in the text.
    static const std::string marker = std::string(PINSTMAC_OLD_BROWSER_NAME) + "/";
    if (!userAgent || !std::strstr(userAgent, marker.c_str()))
        return false;
    std::string text = userAgent;
    size_t blank = text.rfind(' ');
    std::string word = blank == std::string::npos ? text : text.substr(blank + 1);
    // The number is what follows the first slash of the last word, or the whole word without one.
    // A last word "Name/312.6" gives 312.6 and counts as old; "Name/419.3" does not.
    size_t slash = word.find('/');
    std::string number = slash == std::string::npos ? word : word.substr(slash + 1);
    char* end = nullptr;
    double version = std::strtod(number.c_str(), &end);
    // strtod leaves end at the start when it could read no number.
    if (end == number.c_str())
        return false;
    return version < 400;
}

} // namespace

NPNetscapeFuncs* GetBrowserFuncs() {
    return sBrowserFuncs;
}

NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) {
    PLOG("NP_Initialize\n");
    PLOG("Test: %s\n", "NP_Initialize");
    // Undoes the choice of an earlier single entry, so the retain rule fits the entry used last.
    sRetainOnHandOut = false;
    sBrowserFuncs = browserFuncs;
    return NPERR_NO_ERROR;
}

// Every callback slot set here points to a PNPP_ function of this file. PInstMac_SingleEntry fills
// its host's table through this function as well, so a callback added here reaches both kinds of
// host.
NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
    PLOG("Test: %s\n", "NP_GetEntryPoints");
    if (!pluginFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    pluginFuncs->size = sizeof(NPPluginFuncs);
    pluginFuncs->version = 11;
    pluginFuncs->newp = &PNPP_New;
    pluginFuncs->destroy = &PNPP_Destroy;
    pluginFuncs->setwindow = &PNPP_SetWindow;
    pluginFuncs->newstream = &PNPP_NewStream;
    pluginFuncs->destroystream = &PNPP_DestroyStream;
    pluginFuncs->asfile = &PNPP_StreamAsFile;
    pluginFuncs->writeready = &PNPP_WriteReady;
    pluginFuncs->write = &PNPP_Write;
    pluginFuncs->print = &PNPP_Print;
    pluginFuncs->event = &PNPP_HandleEvent;
    pluginFuncs->urlnotify = &PNPP_URLNotify;
    pluginFuncs->getvalue = &PNPP_GetValue;
    pluginFuncs->setvalue = &PNPP_SetValue;
    return NPERR_NO_ERROR;
}

NPError NP_Shutdown() {
    PLOG("NP_SHUTDOWN\n");
    PNPP_Shutdown();
    return NPERR_NO_ERROR;
}

NPError PInstMac_SingleEntry(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs,
                             PNPP_ShutdownProcPtr* shutdown) {
    PLOG("Test: %s\n", "main");
    // Both tables are checked before any shared state changes, so a refused call leaves an earlier
    // setup as it was.
    if (!browserFuncs || !pluginFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    sRetainOnHandOut = true;
    // make_unique zeroes the new table, so a browser function not copied below stays null in it.
    // Code that starts using another function through GetBrowserFuncs needs a matching line here.
    sOwnFuncs = std::make_unique<NPNetscapeFuncs>();
    PLOG("This far\n");
    NPNetscapeFuncs& own = *sOwnFuncs;
    own.size = browserFuncs->size;
    own.version = browserFuncs->version;
    PLOG("BrowserFuncs Version: %d\n", static_cast<int>(own.version));
    own.getvalue = browserFuncs->getvalue;
    own.setvalue = browserFuncs->setvalue;
    own.uagent = browserFuncs->uagent;
    own.memalloc = browserFuncs->memalloc;
    own.memfree = browserFuncs->memfree;
    own.getstringidentifier = browserFuncs->getstringidentifier;
    own.getstringidentifiers = browserFuncs->getstringidentifiers;
    own.utf8fromidentifier = browserFuncs->utf8fromidentifier;
    own.createobject = browserFuncs->createobject;
    own.retainobject = browserFuncs->retainobject;
    own.releaseobject = browserFuncs->releaseobject;
    own.invoke = browserFuncs->invoke;
    own.evaluate = browserFuncs->evaluate;
    own.getproperty = browserFuncs->getproperty;
    own.setproperty = browserFuncs->setproperty;
    own.releasevariantvalue = browserFuncs->releasevariantvalue;
    own.setexception = browserFuncs->setexception;
    // Set only after the copy is complete; from here on GetBrowserFuncs answers the plug-in's own
    // table.
    sBrowserFuncs = &own;
    NP_GetEntryPoints(pluginFuncs);
    if (shutdown)
        *shutdown = &PNPP_Shutdown;
    PLOG("Finished in Main\n");
    return NPERR_NO_ERROR;
}

// Runs once for each embedding. The outcome is kept in instance->pdata: the root object when the
// page may script the plug-in, otherwise null.
NPError PNPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
    PLOG("PNPP_New\n");
    if (!instance || !sBrowserFuncs)
        return NPERR_INVALID_INSTANCE_ERROR;
    // A browser without scripting support still gets a working, if mute, instance: no error, but
    // no root object either.
    if (sBrowserFuncs->version < NP_VERSION_SCRIPTING)
        return NPERR_NO_ERROR;
    // A null value for this variable asks for a windowless instance.
    sBrowserFuncs->setvalue(instance, NPPVpluginWindowBool, nullptr);
    PLOG("Created Browser Instance\n");
    const char* userAgent = sBrowserFuncs->uagent(instance);
    PLOG("User Agent: %s\n", userAgent ? userAgent : "");
    if (IsOldBrowser(userAgent))
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    // Cleared before the checks that can refuse the page, so that PNPP_GetValue finds null after a
    // refusal and hands nothing out.
    instance->pdata = nullptr;

    Browser browser;
    browser.SetFuncs(sBrowserFuncs);
    // The site lock works through this Browser, so the instance is entered in its record before
    // the lock is built.
    if (browser.GetRecord())
        browser.GetRecord()->instance = instance;
    StatusCheck::Instance()->Check();
    PLOG("Checked execution authorization\n");

    SiteLock lock(&browser);
    PLOG("Created Sitelock Object\n");
    if (!lock.IsPageAllowed()) {
        PLOG("Plugin not authorized\n");
        return NPERR_INVALID_URL;
    }
    PLOG("Page is allowed\n");
    // createobject returns the object with one reference, which the instance owns until
    // PNPP_Destroy releases it.
    if (NPClass* rootClass = GetClass("VKSPlatformObject"))
        instance->pdata = sBrowserFuncs->createobject(instance, rootClass);
    PLOG("Finished NPP_New\n");
    return NPERR_NO_ERROR;
}

NPError PNPP_Destroy(NPP instance, NPSavedData**) {
    PLOG("PNPP_Destroy\n");
    if (!instance || !instance->pdata || !sBrowserFuncs)
        return NPERR_NO_ERROR;
    auto* object = static_cast<NPObject*>(instance->pdata);
    // Logs the count as it will be after the release below; it is read now because the object may
    // be gone by then.
    PLOG("RefCount = %d\n", static_cast<int>(object->referenceCount) - 1);
    // Cleared before the release, so a later PNPP_GetValue or a second destroy finds no object
    // instead of one that may be freed.
    instance->pdata = nullptr;
    // The page may still hold the root object, but nothing may reach the
    // instance any more: signed scripts still downloading are dropped.
    if (auto* root = dynamic_cast<VKSPlatformObject*>(PluginObject::FromNPObject(object)))
        root->DropPendingScripts();
    sBrowserFuncs->releaseobject(object);
    return NPERR_NO_ERROR;
}

NPError PNPP_SetWindow(NPP, NPWindow*) {
    PLOG("PNPP_SetWindow\n");
    return NPERR_NO_ERROR;
}

NPError PNPP_NewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t* streamType) {
    PLOG("PNPP_NewStream\n");
    // Asks the browser to save the stream to a file and pass its name to PNPP_StreamAsFile, rather
    // than deliver the data through PNPP_Write.
    if (streamType)
        *streamType = NP_ASFILEONLY;
    return NPERR_NO_ERROR;
}

NPError PNPP_DestroyStream(NPP, NPStream*, NPReason) {
    PLOG("PNPP_DestroyStream\n");
    return NPERR_NO_ERROR;
}

void PNPP_StreamAsFile(NPP, NPStream*, const char*) {
    PLOG("PNPP_StreamAsFile\n");
}

int32_t PNPP_WriteReady(NPP, NPStream*) {
    PLOG("PNPP_WriteReady\n");
    return 0;
}

int32_t PNPP_Write(NPP, NPStream*, int32_t, int32_t, void*) {
    PLOG("PNPP_Write\n");
    return 0;
}

void PNPP_Print(NPP, NPPrint*) {
    PLOG("PNPP_Print\n");
}

int16_t PNPP_HandleEvent(NPP, void*) {
    PLOG("PNPP_HandleEvent\n");
    return 0;
}

void PNPP_URLNotify(NPP, const char*, NPReason, void*) {
    PLOG("PNPP_URLNotify\n");
}

// Only the scriptable object is answered. A null pdata covers a refused page, a destroyed instance
// and a root object that could not be created, all with the same error.
NPError PNPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    PLOG("%s, variable=%d\n", "PNPP_GetValue", static_cast<int>(variable));
    if (variable != NPPVpluginScriptableNPObject)
        return NPERR_GENERIC_ERROR;
    if (!instance || !instance->pdata || !value) {
        PLOG("Plugin not authorized\n");
        return NPERR_INVALID_URL;
    }
    auto* object = static_cast<NPObject*>(instance->pdata);
    // A host of the single entry gets a reference of its own to release; for others the count
    // stays as it is. The instance's own reference is untouched in both cases.
    if (sRetainOnHandOut)
        sBrowserFuncs->retainobject(object);
    *static_cast<NPObject**>(value) = object;
    PLOG("Refcount=%d\n", static_cast<int>(object->referenceCount));
    return NPERR_NO_ERROR;
}

NPError PNPP_SetValue(NPP, NPNVariable, void*) {
    PLOG("PNPP_SetValue\n");
    return NPERR_GENERIC_ERROR;
}

// Reached through NP_Shutdown or through the pointer that the single entry hands out.
void PNPP_Shutdown() {
    PLOG("PNPP_Shutdown\n");
    CleanupObjects();
}
