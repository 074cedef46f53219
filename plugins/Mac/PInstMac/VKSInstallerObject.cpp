// The installer page object.
#include "VKSInstallerObject.h"
#include "Comm.h"
#include "HTTP.h"
#include "PageArguments.h"
#include "PluginLog.h"
#include "Linux/PluginPlatform.h"

namespace {

const char kMissingParameters[] = "One or more parameters is missing or not a string";
const char kNoInstaller[] = "The installer has been released";

} // namespace

VKSInstallerObject::VKSInstallerObject() {
    PLOG("VKSInstallerObject\n");
    SetVoid(fOnFileResult);
    NPVariant none;
    SetVoid(none);
    // Context 0 stands for "no callback given". Its entry holds void and stays in the map, while
    // RegisterCallback counts from 1.
    fCallbacks[0] = none;
}

VKSInstallerObject::~VKSInstallerObject() {
    PLOG("~VKSInstallerObject\n");
    // No extraction or helper reply may reach this object any more.
    for (ThreadedUnzip* record : fExtractions)
        ThreadedUnzip::Detach(record);
    fExtractions.clear();
    PluginCancelRunLater(fRefusalTask);
    if (fDriver)
        fDriver->SetSink(nullptr);
    DetachInstaller();
    // Variants are released last, once extractions, the refusal task and the driver can no longer
    // report here and use them.
    if (GetFuncs()) {
        ReleaseVariant(fOnFileResult);
        for (auto& [context, callback] : fCallbacks)
            ReleaseVariant(callback);
    }
}

// Keeps a driver that is already there, so calling it again does not create a second one.
void VKSInstallerObject::AttachInstaller() {
    if (fDriver)
        return;
    fDriver = new Installer;
    fDriver->SetSink(this);
}

void VKSInstallerObject::DetachInstaller() {
    if (!fDriver)
        return;
    // fDriver is cleared before Quit, so any code reached from Quit finds no driver. The pointer
    // must not be used after Quit, since the driver frees itself.
    Installer* driver = fDriver;
    fDriver = nullptr;
    driver->Quit(); // clears its sink; frees itself when the helper has ended
}

void VKSInstallerObject::RegisterProperties() {
    PluginObject::RegisterProperties();
    AddProperty(
        "onFileResult",
        [this](NPVariant& result) {
            HandOutVariant(*this, fOnFileResult, result);
            return 0;
        },
        [this](const NPVariant& value) {
            StoreVariant(*this, fOnFileResult, value);
            return 0;
        });
}

void VKSInstallerObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    AddMethod("extract", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        if (!IsStringArgument(args, count, 0))
            return Refuse("EXTRACT", kMissingParameters, ContextAt(args, count, 1));
        std::string path = ArgumentText(args[0]);
        int32_t context = ContextAt(args, count, 1);
        // Extraction does not go through the driver, so it works without an attached installer.
        // The record enters the set before it starts, so the destructor can detach it at any time
        // from then on.
        auto* record = new ThreadedUnzip(this);
        fExtractions.insert(record);
        StartThreadedUnzip(record, path, path + ".extracted", context);
        return 0;
    });
    AddMethod("getLocalFilename", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        if (!IsStringArgument(args, count, 0))
            return 1;
        std::string name = IsStringArgument(args, count, 1) ? ArgumentText(args[1]) : "";
        StringToVariant(GetDownloadPathForURL(ArgumentText(args[0]), name).c_str(), result);
        return 0;
    });
    AddMethod("copyFile", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        return PathCommand("COPY:", args, count, 2);
    });
    AddMethod("deleteFile", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        return PathCommand("DELETE:", args, count, 1);
    });
    AddMethod("renameFile", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        return PathCommand("RENAME:", args, count, 2);
    });
    AddMethod("executeProcess", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        if (!IsStringArgument(args, count, 0))
            return Refuse("EXECUTE", kMissingParameters, ContextAt(args, count, 1));
        // The page passes the program, the callback, then the program's arguments from index 2.
        // One that is not a string becomes empty to keep the others in position: ("/bin/x",
        // callback, "a", 5) sends "/bin/x", "a" and "".
        std::vector<std::string> arguments = {ArgumentText(args[0])};
        for (uint32_t i = 2; i < count; ++i)
            arguments.push_back(IsStringArgument(args, count, i) ? ArgumentText(args[i]) : "");
        return Command("EXECUTE:", arguments, ContextAt(args, count, 1));
    });
    AddMethod("openDocument", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        return PathCommand("OPEN:", args, count, 1);
    });
    AddMethod("reboot", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        return Command("REBOOT:", {}, ContextAt(args, count, 0));
    });
    AddMethod("exists", [this](const NPVariant* args, uint32_t count, NPVariant&) {
        return PathCommand("EXISTS:", args, count, 1);
    });
}

// Keeps the callback under a new number until FileResult delivers the result for that number and
// erases it, so a context serves one result.
int32_t VKSInstallerObject::RegisterCallback(const NPVariant& callback) {
    int32_t context = ++fCallbackCounter;
    NPVariant stored;
    SetVoid(stored);
    StoreVariant(*this, stored, callback);
    fCallbacks[context] = stored;
    return context;
}

// Each call with an argument present adds a map entry, so use it once per page call and pass the
// context on to Command or Refuse; otherwise the entry stays until the destructor.
int32_t VKSInstallerObject::ContextAt(const NPVariant* args, uint32_t count, uint32_t index) {
    return args && index < count ? RegisterCallback(args[index]) : 0;
}

// The paths come first and the callback follows them: copyFile, with two paths, reads indexes 0
// and 1 and finds its callback at 2.
int VKSInstallerObject::PathCommand(const char* word, const NPVariant* args, uint32_t count,
                                    int paths) {
    std::vector<std::string> arguments;
    for (int i = 0; i < paths; ++i) {
        if (!IsStringArgument(args, count, static_cast<uint32_t>(i))) {
            std::string name(word, std::char_traits<char>::length(word) - 1);
            return Refuse(name.c_str(), kMissingParameters,
                          ContextAt(args, count, static_cast<uint32_t>(paths)));
        }
        arguments.push_back(ArgumentText(args[i]));
    }
    return Command(word, arguments, ContextAt(args, count, static_cast<uint32_t>(paths)));
}

int VKSInstallerObject::Command(const char* word, const std::vector<std::string>& arguments,
                                int32_t context) {
    // Cuts the final colon, "COPY:" to "COPY", so word must not be empty. The page gets the bare
    // word in a refusal.
    std::string name(word, std::char_traits<char>::length(word) - 1);
    if (!fDriver)
        return Refuse(name.c_str(), kNoInstaller, context);
    // Each argument travels escaped, so ":" and line ends arrive as they are.
    if (!fDriver->SendCommand(word, Comm::JoinArguments(arguments), context))
        return Refuse(name.c_str(), Installer::kHelperNotStarted, context);
    return 0;
}

int VKSInstallerObject::Refuse(const char* word, const char* message, int32_t context) {
    PLOG("%s refused: %s\n", word, message);
    // Results reach the page later, as every other one does, never inside
    // the call that asked.
    fRefusals.push_back({word, message, context});
    // One task delivers all refusals queued before it runs; a nonzero fRefusalTask means it is
    // already scheduled.
    if (!fRefusalTask)
        fRefusalTask = PluginRunLater(&VKSInstallerObject::DeliverRefusals, this);
    return 0;
}

void VKSInstallerObject::DeliverRefusals(void* data) {
    auto* self = static_cast<VKSInstallerObject*>(data);
    // Cleared before the page is called, so that a refusal made during the loop schedules a task
    // of its own instead of waiting in the list for good.
    self->fRefusalTask = 0;
    // The page function may refuse again or let this object go: keep the
    // object alive for the loop and take the list as it stands now.
    std::vector<Refusal> refusals;
    refusals.swap(self->fRefusals);
    self->RetainObject();
    for (const Refusal& refusal : refusals)
        self->FileResult(refusal.word, false, refusal.message, refusal.context);
    // This may drop the last reference, so self must not be touched after it.
    self->ReleaseObject();
}

// Where helper results, extractions and refusals all end: calls onFileResult with word, success,
// message and the stored callback, then gives up that callback.
void VKSInstallerObject::FileResult(const std::string& word, bool success,
                                    const std::string& message, int32_t context) {
    NPVariant arguments[4];
    StringToVariant(word.c_str(), arguments[0]);
    SetBoolResult(arguments[1], success);
    StringToVariant(message.c_str(), arguments[2]);
    SetVoid(arguments[3]);
    auto found = fCallbacks.find(context);
    if (found != fCallbacks.end())
        arguments[3] = found->second;
    NPVariant result;
    SetVoid(result);
    if (InvokeCallback(fOnFileResult, arguments, 4, result))
        ReleaseVariant(result);
    ReleaseVariant(arguments[0]);
    // Looked up again because the page function may have led to changes in the map, which can make
    // the earlier iterator invalid.
    ReleaseVariant(arguments[2]);
    // The page function may have released this object's driver, not the object.
    found = fCallbacks.find(context);
    if (found != fCallbacks.end()) {
        ReleaseVariant(found->second);
        // The entry of context 0 is kept and reset to void, as later calls without a callback
        // share it.
        if (context != 0)
            fCallbacks.erase(found);
        else
            SetVoid(found->second);
    }
}

void VKSInstallerObject::result(bool success, const std::string& target, int32_t context) {
    // The record reporting has been freed by its poll; forget every one gone.
    for (auto it = fExtractions.begin(); it != fExtractions.end();) {
        if (ThreadedUnzip::IsLive(*it))
            ++it;
        else
            it = fExtractions.erase(it);
    }
    FileResult("EXTRACT", success, target, context);
}
