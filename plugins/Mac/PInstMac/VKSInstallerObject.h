// The page's installer: unpacks a verified download in the background and
// has the privileged helper copy, rename and delete files, open documents,
// start programs, test paths and restart the computer. Every result reaches
// the page's onFileResult later, on the main loop, with the callback the
// call named; a call that is refused (arguments missing, the installer
// released, no helper) reaches it too, as a failure.
#pragma once

#include "Installer.h"
#include "PluginObject.h"
#include "ThreadedUnzip.h"

#include <map>
#include <set>

class VKSInstallerObject : public PluginObject, public FileResultNotification, public UnzipResult {
public:
    static constexpr const char* kClassName = "VKSInstallerObject";
    VKSInstallerObject();
    ~VKSInstallerObject() override;

    // Called by the root object's getInstaller and releaseInstaller.
    void AttachInstaller();
    void DetachInstaller();
    Installer* GetInstaller() const { return fDriver; }

    void FileResult(const std::string& word, bool success, const std::string& message,
                    int32_t context) override;
    // An extraction ended.
    void result(bool success, const std::string& target, int32_t context) override;

protected:
    void RegisterProperties() override;
    void RegisterMethods() override;

private:
    int32_t RegisterCallback(const NPVariant& callback);
    // The callback argument at `index` registered, or context 0.
    int32_t ContextAt(const NPVariant* args, uint32_t count, uint32_t index);
    int Command(const char* word, const std::vector<std::string>& arguments, int32_t context);
    int PathCommand(const char* word, const NPVariant* args, uint32_t count, int paths);
    // Queues a failure for the page (word without its colon); returns 0.
    int Refuse(const char* word, const char* message, int32_t context);
    static void DeliverRefusals(void* data);

    struct Refusal {
        std::string word;
        std::string message;
        int32_t context;
    };
    std::vector<Refusal> fRefusals;
    unsigned fRefusalTask = 0;

    Installer* fDriver = nullptr;
    std::set<ThreadedUnzip*> fExtractions; // every one still reporting here
    NPVariant fOnFileResult;
    std::map<int32_t, NPVariant> fCallbacks;
    int32_t fCallbackCounter = 0;
};
