// The INI reader page object.
#include "VKSIniReaderObject.h"
#include "HTTP.h"
#include "PageArguments.h"
#include "PluginLog.h"

VKSIniReaderObject::VKSIniReaderObject() {
    PLOG("VKSIniReaderObject\n");
}

VKSIniReaderObject::~VKSIniReaderObject() {
    PLOG("~VKSIniReaderObject\n");
}

void VKSIniReaderObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    AddMethod("openFile", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        return openFile(args, count, result);
    });
    // After this getValue and getNextSection return 1 until an openFile succeeds.
    AddMethod("closeFile", [this](const NPVariant*, uint32_t, NPVariant&) {
        fFile.reset();
        return 0;
    });
    AddMethod("getValue", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        return getValue(args, count, result);
    });
    AddMethod("resetSectionEnumerator", [this](const NPVariant*, uint32_t, NPVariant&) {
        fSectionIndex = 0;
        return 0;
    });
    AddMethod("getNextSection", [this](const NPVariant*, uint32_t, NPVariant& result) {
        return getNextSection(result);
    });
}

int VKSIniReaderObject::openFile(const NPVariant* args, uint32_t count, NPVariant& result) {
    // The old file goes first, so a refused or failed open leaves nothing loaded and no values of
    // the earlier file can be read.
    fFile.reset();
    if (!IsStringArgument(args, count, 0))
        return 1;
    // Loaded into a local object and moved over only on success, so a set fFile always means a
    // loaded file. A failed load is a false result with return 0; return 1 is kept for a missing
    // or non-string argument.
    auto file = std::make_unique<IniFile>();
    std::string path = GetDownloadedFilePath(ArgumentText(args[0]));
    bool loaded = file->Load(path);
    PLOG("openFile: %s: %s\n", path.c_str(), loaded ? "true" : "false");
    if (loaded)
        fFile = std::move(file);
    SetBoolResult(result, loaded);
    return 0;
}

int VKSIniReaderObject::getValue(const NPVariant* args, uint32_t count, NPVariant& result) {
    if (!fFile || !IsStringArgument(args, count, 0) || !IsStringArgument(args, count, 1))
        return 1;
    std::string value;
    if (fFile->GetString(ArgumentText(args[0]), ArgumentText(args[1]), value))
        StringToVariant(value.c_str(), result);
    else
        result.type = NPVariantType_Null;
    return 0;
}

int VKSIniReaderObject::getNextSection(NPVariant& result) {
    if (!fFile)
        return 1;
    std::string name;
    // The index moves on only after a name was read. With two sections the calls give section 0,
    // section 1, then null each time until resetSectionEnumerator.
    if (fSectionIndex >= 0 && fSectionIndex < fFile->GetSectionCount() &&
        fFile->GetSectionName(fSectionIndex, name)) {
        ++fSectionIndex;
        StringToVariant(name.c_str(), result);
    } else {
        result.type = NPVariantType_Null;
    }
    return 0;
}
