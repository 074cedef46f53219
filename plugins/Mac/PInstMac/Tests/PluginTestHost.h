// The test host: plays the browser for the plug-in. It hands the plug-in the
// browser's function table, keeps identifiers and reference counts, offers a
// page's window, document and location objects, records the page functions
// the plug-in invokes and the script text it evaluates, and turns the GLib
// main loop for the plug-in's timers and downloads. It has no script engine:
// a test plays the page's behaviour itself. One host at a time per process.
#pragma once

#include "PluginInterface.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A variant's value kept by the host.
struct HostValue {
    NPVariantType type = NPVariantType_Void;
    bool boolValue = false;
    int32_t intValue = 0;
    double doubleValue = 0;
    std::string stringValue;
    NPObject* objectValue = nullptr; // not owned

    static HostValue From(const NPVariant& variant);
    static HostValue String(const std::string& text);
    static HostValue Object(NPObject* object);
    static HostValue Int(int32_t value);
};

// A page object of the host: properties by name, and optionally callable.
struct HostObject {
    NPObject header;
    std::string name;
    std::map<std::string, NPVariant> properties; // owned values
    bool callable = false;
    HostValue callResult; // what a call answers
};

class PluginTestHost {
public:
    struct Invocation {
        std::string object; // the host object's name
        std::string method;
        std::vector<HostValue> arguments;
    };

    PluginTestHost();
    ~PluginTestHost();
    PluginTestHost(const PluginTestHost&) = delete;
    PluginTestHost& operator=(const PluginTestHost&) = delete;

    static PluginTestHost* Current();

    NPNetscapeFuncs* Funcs() { return &fFuncs; }
    NPP Instance() { return &fInstance; }
    void SetUserAgent(const std::string& agent) { fUserAgent = agent; }
    const std::string& UserAgent() const { return fUserAgent; }

    // --- the page ---
    // document.URL and location.href both become the address.
    void SetPageURL(const std::string& url);
    HostObject* Window() { return fWindow; }
    HostObject* Document() { return fDocument; }
    HostObject* Location() { return fLocation; }
    // A new host object (one reference, the caller's); callable ones record calls.
    HostObject* NewObject(const std::string& name, bool callable = false);
    void Release(HostObject* object);
    // Sets a property (a copy of the value; objects are retained). A void
    // value removes it.
    void SetProperty(HostObject* object, const std::string& name, const HostValue& value);

    const std::vector<Invocation>& Invocations() const { return fInvocations; }
    // Runs after every recorded call of a callable object, as the page's
    // function would: it may call back into the plug-in.
    void SetCallHandler(std::function<void(const Invocation&)> handler) {
        fCallHandler = std::move(handler);
    }
    const std::vector<std::string>& Evaluations() const { return fEvaluations; }
    void SetEvaluateResult(const HostValue& value) { fEvaluateResult = value; }
    void ClearRecords();

    // --- identifiers and memory ---
    NPIdentifier Identifier(const std::string& name);
    std::string NameOf(NPIdentifier identifier) const;
    // Blocks handed out by the browser allocator and not yet freed.
    long OutstandingAllocations() const { return fAllocations; }

    // --- the plug-in file ---
    // dlopen, then NP_Initialize and NP_GetEntryPoints. False with a message.
    bool Load(const std::string& path, std::string& error);
    NPPluginFuncs& PluginFuncs() { return fPluginFuncs; }
    NPError NewInstance();
    NPError DestroyInstance();
    // NP_Shutdown and dlclose.
    NPError Unload();

    // --- the main loop ---
    // Turns the GLib default main context until `done` holds or the seconds pass.
    static bool RunUntil(const std::function<bool()>& done, double seconds = 10);
    static void RunFor(double seconds);

private:
    friend struct HostCallbacks;

    NPNetscapeFuncs fFuncs{};
    NPP_t fInstance{};
    std::string fUserAgent = "Mozilla/5.0 (X11; Linux x86_64) TestHost/1.0";
    HostObject* fWindow = nullptr;
    HostObject* fDocument = nullptr;
    HostObject* fLocation = nullptr;
    std::map<std::string, NPIdentifier> fIdentifiers;
    std::vector<char*> fIdentifierNames; // an identifier is the address of its name
    std::vector<Invocation> fInvocations;
    std::function<void(const Invocation&)> fCallHandler;
    std::vector<std::string> fEvaluations;
    HostValue fEvaluateResult;
    long fAllocations = 0;
    void* fLibrary = nullptr;
    NPPluginFuncs fPluginFuncs{};
    bool fInstanceLive = false;
};
