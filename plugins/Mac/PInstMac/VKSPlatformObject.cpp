// The root page object.
#include "VKSPlatformObject.h"
#include "ApplicationServices.h"
#include "PluginFiles.h"
#include "PluginLog.h"
#include "PluginVersion.h"
#include "SiteLock.h"
#include "StatusCheck.h"
#include "VKSApplicationObject.h"
#include "VKSFileObject.h"
#include "VKSInstallerObject.h"

#include <cstdlib>
#include <cstring>

namespace {

// Creates the page's other objects and hands them out through handlers that RegisterProperties and
// RegisterMethods install. Init makes three children in advance, the UI child waits for its first
// read, and the destructor drops whatever is held. A held child reaches the page through
// ReturnRetained with an added reference, while application, file and queue objects are made per
// call and pass on their creation reference. Access to the installer hangs on the token:
// getInstaller compares it and releaseInstaller clears it.
bool IsString(const NPVariant* args, uint32_t count, uint32_t index) {
    return args && index < count && args[index].type == NPVariantType_String;
}

std::string StringArgument(const NPVariant& variant) {
    const NPString& s = variant.value.stringValue;
    return std::string(s.UTF8Characters ? s.UTF8Characters : "", s.UTF8Length);
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, hence the free below. It fails for
    // a path that does not exist, and the caller then sees an empty string.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string out = resolved;
    std::free(resolved);
    return out;
}

} // namespace

bool IsInDownloadsFolder(const std::string& path) {
    std::string downloads = RealPath(GetDownloadsFolder());
    std::string real = RealPath(path);
    // Both paths must resolve; if either does not exist, the answer is false.
    if (downloads.empty() || real.empty())
        return false;
    // The slash is part of the comparison so that a sibling with a longer name does not match: for
    // "/home/u/Down", 13 characters are compared with "/home/u/Down/", which accepts
    // "/home/u/Down/a" and rejects "/home/u/Down2/a". The folder itself counts as inside.
    return real == downloads || real.compare(0, downloads.size() + 1, downloads + "/") == 0;
}

VKSPlatformObject::VKSPlatformObject() {
    PLOG("VKSPlatformObject\n");
}

VKSPlatformObject::~VKSPlatformObject() {
    PLOG("~VKSPlatformObject\n");
    // A child that was never made, such as the UI object when no page read it, has a null record
    // and is only reset.
    ReleaseChild(fOSObject);
    ReleaseChild(fIniReaderObject);
    ReleaseChild(fInstallerObject);
    ReleaseChild(fUIObject);
}

const char* VKSPlatformObject::GetVersionText() {
    return PINSTMAC_VERSION_TEXT;
}

// The caller owns the single reference that createobject returns, and must either keep it, pass it
// to the page or release it. Null means an unknown class, no browser function table or a failed
// creation.
NPObject* VKSPlatformObject::CreateObject(const char* className) {
    NPClass* aClass = GetClass(className);
    if (!aClass || !GetFuncs())
        return nullptr;
    return GetFuncs()->createobject(GetInstance(), aClass);
}

VKSPlatformObject::Child VKSPlatformObject::CreateChild(const char* className) {
    Child child;
    child.record = CreateObject(className);
    child.native = PluginObject::FromNPObject(child.record);
    return child;
}

void VKSPlatformObject::ReleaseChild(Child& child) {
    // A child the unload clean-up already deleted took its record with it.
    if (child.record && IsStoredObject(child.native) && GetFuncs())
        GetFuncs()->releaseobject(child.record);
    // Clearing both pointers makes a second call on the same child do nothing.
    child = Child();
}

void VKSPlatformObject::Init() {
    // The base set-up runs before the children are made. A child that fails here is not retried:
    // its property getter then keeps returning 1, and getInstaller finds no installer.
    PluginObject::Init();
    fOSObject = CreateChild("VKSOSObject");
    fIniReaderObject = CreateChild("VKSIniReaderObject");
    fInstallerObject = CreateChild("VKSInstallerObject");
}

bool VKSPlatformObject::IsAlwaysAllowed(const std::string& name) const {
    return name == "version" || name == "getStatus";
}

int VKSPlatformObject::ReturnRetained(NPObject* object, const char* what, NPVariant& result) {
    if (!object)
        return 1;
    // The page releases what it receives, so it needs its own reference: a child held once goes to
    // two here, and falls back to one when the page lets go, leaving this object's pointer valid.
    GetFuncs()->retainobject(object);
    result.type = NPVariantType_Object;
    result.value.objectValue = object;
    PLOG("%s refcount=%d\n", what, static_cast<int>(object->referenceCount));
    return 0;
}

void VKSPlatformObject::RegisterProperties() {
    PluginObject::RegisterProperties();
    auto ignore = [](const NPVariant&) { return 0; };
    AddProperty(
        "version",
        [this](NPVariant& result) {
            StringToVariant(GetVersionText(), result);
            return 0;
        },
        ignore);
    AddProperty(
        "OS",
        [this](NPVariant& result) { return ReturnRetained(fOSObject.record, "get_OS", result); },
        ignore);
    AddProperty(
        "IniReader",
        [this](NPVariant& result) {
            return ReturnRetained(fIniReaderObject.record, "get_IniReader", result);
        },
        ignore);
    AddProperty(
        "UI",
        [this](NPVariant& result) {
            // Made on the first read and kept, so later reads return the same object. A failed
            // creation leaves the record null, and the next read tries again.
            if (!fUIObject.record)
                fUIObject = CreateChild("VKSUIObject");
            return ReturnRetained(fUIObject.record, "get_UI", result);
        },
        ignore);
}

void VKSPlatformObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    using Member = int (VKSPlatformObject::*)(const NPVariant*, uint32_t, NPVariant&);
    // Maps script names to handlers. A new page method needs a row here and a member with the
    // Member signature.
    static const struct {
        const char* name;
        Member member;
    } kMethods[] = {
        {"getStatus", &VKSPlatformObject::getStatus},
        {"getApplicationByName", &VKSPlatformObject::getApplicationByName},
        {"getApplicationByBundleId", &VKSPlatformObject::getApplicationByBundleId},
        {"findApplicationByBundleId", &VKSPlatformObject::findApplicationByBundleId},
        {"getNewDownloadQueue", &VKSPlatformObject::getNewDownloadQueue},
        {"getLocalFileObject", &VKSPlatformObject::getLocalFileObject},
        {"getInstaller", &VKSPlatformObject::getInstaller},
        {"releaseInstaller", &VKSPlatformObject::releaseInstaller},
        {"runSignedScript", &VKSPlatformObject::runSignedScript},
        {"runSignedScriptString", &VKSPlatformObject::runSignedScriptString},
    };
    for (const auto& method : kMethods) {
        // The member pointer is copied so that each lambda captures its own value along with this
        // object.
        Member member = method.member;
        AddMethod(method.name,
                  [this, member](const NPVariant* args, uint32_t count, NPVariant& result) {
                      return (this->*member)(args, count, result);
                  });
    }
}

int VKSPlatformObject::getStatus(const NPVariant*, uint32_t, NPVariant& result) {
    StringToVariant(StatusCheck::Instance()->GetStatus().c_str(), result);
    return 0;
}

int VKSPlatformObject::ReturnApplication(int how, const std::string& text, NPVariant& result) {
    NPObject* object = CreateObject(VKSApplicationObject::kClassName);
    // The cast gives null both when creation failed and when the native object has another type;
    // only in the second case is there a record to release.
    auto* application = dynamic_cast<VKSApplicationObject*>(PluginObject::FromNPObject(object));
    if (!application) {
        if (object)
            GetFuncs()->releaseobject(object);
        return 1;
    }
    if (how == 0)
        application->SetName(text);
    else if (how == 1)
        application->SetBundleId(text);
    else
        application->SetPath(text);
    result.type = NPVariantType_Object;
    result.value.objectValue = object; // the creation reference goes to the page
    return 0;
}

int VKSPlatformObject::getApplicationByName(const NPVariant* args, uint32_t count,
                                            NPVariant& result) {
    if (!IsString(args, count, 0))
        return 1;
    std::string name = StringArgument(args[0]);
    // The check comes before any object is made, so a refused name leaves nothing to release.
    if (!IsApplicationOutsideDownloadsByName(name))
        return 1;
    return ReturnApplication(0, name, result);
}

int VKSPlatformObject::getApplicationByBundleId(const NPVariant* args, uint32_t count,
                                                NPVariant& result) {
    if (!IsString(args, count, 0))
        return 1;
    std::string identifier = StringArgument(args[0]);
    if (!IsApplicationOutsideDownloadsById(identifier))
        return 1;
    return ReturnApplication(1, identifier, result);
}

int VKSPlatformObject::findApplicationByBundleId(const NPVariant* args, uint32_t count,
                                                 NPVariant& result) {
    if (!IsString(args, count, 0))
        return 1;
    std::string path;
    // The identifier is resolved to a path first, and the object is then set up by that path
    // rather than by the identifier, unlike in getApplicationByBundleId.
    if (!FindApplicationPath(StringArgument(args[0]), path))
        return 1;
    return ReturnApplication(2, path, result);
}

int VKSPlatformObject::getNewDownloadQueue(const NPVariant*, uint32_t, NPVariant& result) {
    NPObject* queue = CreateObject("VKSDownloaderObject");
    if (!queue)
        return 1;
    result.type = NPVariantType_Object;
    result.value.objectValue = queue; // the creation reference goes to the page
    return 0;
}

int VKSPlatformObject::getLocalFileObject(const NPVariant* args, uint32_t count,
                                          NPVariant& result) {
    if (!IsString(args, count, 0) || !IsString(args, count, 1))
        return 1;
    std::string identifier = StringArgument(args[0]);
    std::string fileName = StringArgument(args[1]);
    static const char kEngineIdentifier[] = "com.pelmo.tessellar";
    // Compares only the leading characters: an identifier with more text after the prefix is
    // accepted, a shorter one is not.
    if (identifier.compare(0, std::strlen(kEngineIdentifier), kEngineIdentifier) != 0) {
        PLOG("getLocalFileObject: Unsupported id: %s\n", identifier.c_str());
        return 1;
    }
    PLOG("getLocalFileObject: fileName: %s\n", fileName.c_str());
    // Any slash is refused, so a name with several path components never reaches
    // AppendPathComponent.
    if (fileName.find('/') != std::string::npos)
        return 1;
    // The first call, without a buffer, asks only for the length. The failure value must be caught
    // before 1 is added, because 0xFFFFFFFF + 1 wraps to 0 and would give an empty buffer.
    unsigned length = GetWidgetsFolder(nullptr, 0);
    if (length == 0xFFFFFFFFu)
        return 1;
    std::string folder(length + 1, '\0');
    if (GetWidgetsFolder(folder.data(), length + 1) != 0)
        return 1;
    // Drops the extra character that held the terminator: a length of 20 means a buffer of 21, cut
    // back to 20 so that no null character ends up inside the joined path.
    folder.resize(length);
    PLOG("WidgetsFolder: %s\n", folder.c_str());
    NPObject* object = CreateObject(VKSFileObject::kClassName);
    auto* file = dynamic_cast<VKSFileObject*>(PluginObject::FromNPObject(object));
    if (!file) {
        if (object)
            GetFuncs()->releaseobject(object);
        return 1;
    }
    std::string path = AppendPathComponent(folder, fileName);
    file->SetLocalPath(path);
    PLOG("getLocalFileObject: localFilename: %s\n", path.c_str());
    result.type = NPVariantType_Object;
    result.value.objectValue = object;
    return 0;
}

VKSInstallerObject* VKSPlatformObject::GetInstallerObject() const {
    // The liveness test must precede the cast, since dynamic_cast reads the object and a deleted
    // one may not be read.
    if (!fInstallerObject.record || !IsStoredObject(fInstallerObject.native))
        return nullptr;
    return dynamic_cast<VKSInstallerObject*>(fInstallerObject.native);
}

int VKSPlatformObject::getInstaller(const NPVariant* args, uint32_t count, NPVariant& result) {
    // Every refusal in this method returns 0 and leaves the result as it came in, where the other
    // getters return 1.
    if (!IsString(args, count, 0))
        return 0;
    const std::string& token = GetToken();
    // The empty test matters after releaseInstaller: the stored token is then empty, and an empty
    // argument would otherwise equal it.
    if (token.empty() || token != StringArgument(args[0]))
        return 0;
    VKSInstallerObject* installer = GetInstallerObject();
    if (!installer)
        return 0;
    // Attaching happens before the page receives the object; releaseInstaller is the counterpart
    // that detaches it.
    installer->AttachInstaller();
    return ReturnRetained(fInstallerObject.record, "getInstaller", result);
}

int VKSPlatformObject::releaseInstaller(const NPVariant*, uint32_t, NPVariant&) {
    // The token is cleared even when the installer object is gone, so getInstaller refuses until a
    // new token is set.
    SetToken(std::string());
    if (VKSInstallerObject* installer = GetInstallerObject())
        installer->DetachInstaller();
    return 0;
}

int VKSPlatformObject::runSignedScript(const NPVariant* args, uint32_t count, NPVariant&) {
    if (!IsString(args, count, 0))
        return 1;
    new ScriptRunner(this, StringArgument(args[0]), this, false); // frees itself
    return 0;
}

int VKSPlatformObject::runSignedScriptString(const NPVariant* args, uint32_t count, NPVariant&) {
    if (!IsString(args, count, 0))
        return 1;
    std::string text = StringArgument(args[0]);
    // Decoding needs a real boolean true as second argument; a number 1 or the string "true"
    // leaves the text as it is.
    if (count > 1 && args[1].type == NPVariantType_Bool && args[1].value.boolValue)
        text = DecodeSignedFileText(text);
    // This runner is destroyed when the method returns, while the one in runSignedScript is on the
    // heap and not bound to its caller's scope.
    ScriptRunner runner(this, text, this, true);
    return 0;
}
