// The page host's entry: it makes the script context and the page's window,
// loads the plug-in file, reads the page (scripts run and the plug-in is
// embedded as the markup comes), then turns the main loop until the page
// closes itself or the time runs out, and takes everything down in the order
// the plug-in and the script engine need. The bridge between the two sides
// is in PageBridge.cpp, the page's own objects in PageContent.cpp.
//
// Compiled without type information, as the rest of the page host is: the
// script engine's library has none.
#include "PageHost.h"
#include "PageHostInternal.h"

#include <glib.h>

#include <jsapi.h>
#include <js/Initialization.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <string>

namespace pagehost {

// --- output -------------------------------------------------------------------

void Print(const char* kind, const std::string& text) {
    std::string line = std::string(kind) + ": " + text;
    // One write per line keeps lines whole beside the plug-in's own output.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Page* sPage = nullptr;

namespace {

// --- loading and unloading the plug-in --------------------------------------------------

bool LoadPlugin(const std::string& path, std::string& error) {
    sPage->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!sPage->library) {
        const char* message = dlerror();
        error = message ? message : "cannot load";
        return false;
    }
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(sPage->library, "NP_Initialize"));
    auto entryPoints =
        reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(sPage->library, "NP_GetEntryPoints"));
    if (!initialize || !entryPoints || !dlsym(sPage->library, "NP_Shutdown")) {
        error = "the library lacks a plug-in entry point";
        return false;
    }
    NPError result = initialize(&sPage->funcs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_Initialize failed with " + std::to_string(result);
        return false;
    }
    sPage->pluginFuncs = {};
    sPage->pluginFuncs.size = sizeof(NPPluginFuncs);
    result = entryPoints(&sPage->pluginFuncs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_GetEntryPoints failed with " + std::to_string(result);
        return false;
    }
    Print("plug-in", "loaded, table version " + std::to_string(sPage->pluginFuncs.version));
    return true;
}

// Takes the page's hold on plug-in objects back while the plug-in is still
// loaded, destroys the instances and unloads the file.
void UnloadPlugin() {
    for (auto& timer : std::map<int, Timer*>(sTimers)) {
        if (timer.second->source)
            g_source_remove(timer.second->source);
        FreeTimer(timer.second);
    }
    ReleaseDeferred();
    for (Link* link : sLinks) {
        ReleaseObject(link->object);
        link->object = nullptr;
    }
    for (auto& instance : sPage->instances) {
        // The plug-in hands its interface out without a reference for the
        // browser (it entered through NP_Initialize): the instance's own one
        // goes with the instance.
        instance->scriptable = nullptr;
        if (instance->live && sPage->pluginFuncs.destroy)
            Print("plug-in", "destroy instance: " + std::to_string(sPage->pluginFuncs.destroy(
                                                        &instance->npp, nullptr)));
        instance->live = false;
    }
    if (!sPage->library)
        return;
    if (auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(sPage->library, "NP_Shutdown")))
        Print("plug-in", "shutdown: " + std::to_string(shutdown()));
    dlclose(sPage->library);
    sPage->library = nullptr;
}

} // namespace

} // namespace pagehost

using namespace pagehost;

int RunPage(const PageHostOptions& options, const std::string& pageArgument) {
    Page page;
    sPage = &page;
    page.userAgent = options.userAgent;
    FillFunctions(page.funcs, options.tableVersion);

    // The page's own address: a URL as given, a file as a file: address.
    std::string location = pageArgument;
    if (location.find("://") == std::string::npos) {
        char* absolute = g_canonicalize_filename(pageArgument.c_str(), nullptr);
        char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
        location = uri ? uri : pageArgument;
        g_free(uri);
        g_free(absolute);
    }
    page.loadedFrom = location;
    page.address = options.address.empty() ? location : options.address;

    std::string html, error;
    if (!Fetch(location, html, error)) {
        std::fprintf(stderr, "pinsthost: %s\n", error.c_str());
        sPage = nullptr;
        return 1;
    }

    if (!JS_Init()) {
        std::fprintf(stderr, "pinsthost: the script engine does not start\n");
        return 1;
    }
    int status = 0;
    page.cx = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!page.cx || !JS::InitSelfHostedCode(page.cx) || !BuildWindow(page.cx)) {
        std::fprintf(stderr, "pinsthost: the page's script context cannot be made\n");
        status = 1;
    } else if (!LoadPlugin(options.pluginFile, error)) {
        std::fprintf(stderr, "pinsthost: %s: %s\n", options.pluginFile.c_str(), error.c_str());
        status = 1;
    } else {
        Print("page", page.address);
        std::string onload;
        ParsePage(html, onload);
        if (!page.closed)
            RunOnLoad(onload);
        // A collection now and then gives back plug-in objects the page let go.
        guint collector = g_timeout_add(
            500,
            [](gpointer) -> gboolean {
                if (sPage->entryDepth == 0) {
                    JS_MaybeGC(sPage->cx);
                    ReleaseDeferred();
                }
                return G_SOURCE_CONTINUE;
            },
            nullptr);
        gint64 end = g_get_monotonic_time() + static_cast<gint64>(options.seconds * G_USEC_PER_SEC);
        while (!page.closed && g_get_monotonic_time() < end) {
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(2000);
        }
        g_source_remove(collector);
        if (page.closed) {
            Print("page", "closed");
        } else {
            Print("page", "timed out");
            status = 3;
        }
    }

    if (page.cx) {
        UnloadPlugin();
        page.shuttingDown = true;
        for (auto& instance : page.instances)
            delete instance->element;
        delete page.documentObject;
        ReleaseObject(page.window);
        DropScriptRoots();
        if (page.global)
            JS::LeaveRealm(page.cx, page.oldRealm);
        delete page.global;
        page.global = nullptr;
        JS_DestroyContext(page.cx);
    }
    JS_ShutDown();
    if (page.session)
        g_object_unref(page.session);
    for (auto& [name, id] : page.identifiers)
        std::free(id);
    sPage = nullptr;
    return status;
}
