// MyWidget: a widget package as the plug-in opens it to read its metadata.
// A zip-packed package is unpacked into the plug-in's own scratch folder,
// which belongs to the user alone.
#pragma once

#include "ZFWidgetFile.h"

#include <string>

class MyWidget : public ZFWidgetFile {
public:
    // Also points the class-wide unzip folder of packages at the scratch folder.
    explicit MyWidget(const ZFString& path);

    // The scratch folder (mode 0700, created when missing); empty when it
    // cannot be made, and zip-packed packages then cannot be read.
    static std::string GetTempDirectory();
};
