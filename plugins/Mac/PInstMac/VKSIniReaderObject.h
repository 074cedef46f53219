// Lets a page read an INI file that one of its download queues fetched,
// named by its URL: the object never takes a path from the page.
#pragma once

#include "IniFile.h"
#include "PluginObject.h"

#include <memory>

class VKSIniReaderObject : public PluginObject {
public:
    static constexpr const char* kClassName = "VKSIniReaderObject";
    VKSIniReaderObject();
    ~VKSIniReaderObject() override;

protected:
    void RegisterMethods() override;

private:
    int openFile(const NPVariant* args, uint32_t count, NPVariant& result);
    int getValue(const NPVariant* args, uint32_t count, NPVariant& result);
    int getNextSection(NPVariant& result);

    std::unique_ptr<IniFile> fFile;
    int32_t fSectionIndex = 0;
};
