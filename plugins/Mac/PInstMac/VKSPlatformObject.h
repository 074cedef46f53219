// The root page object: the script interface of the plug-in element itself,
// made by PNPP_New for every accepted instance. From it a page reaches the
// plug-in's version and status, the OS, INI-reader and UI objects, new
// download queues, application and file objects, signed scripts and, with
// the one-time token that only a verified signed script receives, the
// installer object. Of these, only "version" and "getStatus" answer before
// the status service has said "ok".
#pragma once

#include "PluginObject.h"
#include "ScriptRunner.h"

class VKSInstallerObject;

class VKSPlatformObject : public PluginObject, public SecureInstaller {
public:
    static constexpr const char* kClassName = "VKSPlatformObject";

    VKSPlatformObject();
    ~VKSPlatformObject() override;

    void Init() override;
    bool IsAlwaysAllowed(const std::string& name) const override;

    // The version text: number, build date and build time joined by "; ".
    static const char* GetVersionText();

protected:
    void RegisterProperties() override;
    void RegisterMethods() override;

private:
    // A child made with NPN_CreateObject, held by one reference; null when
    // its class is missing or its creation failed.
    struct Child {
        NPObject* record = nullptr;
        PluginObject* native = nullptr; // to tell whether it is still alive
    };
    NPObject* CreateObject(const char* className);
    Child CreateChild(const char* className);
    // Drops the reference unless the unload clean-up deleted the child first.
    void ReleaseChild(Child& child);
    // Hands a held object to the page with a reference of its own.
    int ReturnRetained(NPObject* object, const char* what, NPVariant& result);

    // An application object made with SetName (0), SetBundleId (1) or SetPath (2).
    int ReturnApplication(int how, const std::string& text, NPVariant& result);
    VKSInstallerObject* GetInstallerObject() const;

    int getStatus(const NPVariant* args, uint32_t count, NPVariant& result);
    int getApplicationByName(const NPVariant* args, uint32_t count, NPVariant& result);
    int getApplicationByBundleId(const NPVariant* args, uint32_t count, NPVariant& result);
    int findApplicationByBundleId(const NPVariant* args, uint32_t count, NPVariant& result);
    int getNewDownloadQueue(const NPVariant* args, uint32_t count, NPVariant& result);
    int getLocalFileObject(const NPVariant* args, uint32_t count, NPVariant& result);
    int getInstaller(const NPVariant* args, uint32_t count, NPVariant& result);
    int releaseInstaller(const NPVariant* args, uint32_t count, NPVariant& result);
    int runSignedScript(const NPVariant* args, uint32_t count, NPVariant& result);
    int runSignedScriptString(const NPVariant* args, uint32_t count, NPVariant& result);

    Child fOSObject;
    Child fIniReaderObject;
    Child fInstallerObject;
    Child fUIObject;
};

// Whether `path` lies inside the plug-in's downloads folder, comparing the
// real paths (links resolved) with case, as the file system does.
bool IsInDownloadsFolder(const std::string& path);
