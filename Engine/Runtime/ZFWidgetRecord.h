// ZFWidgetRecord: one row of the widget catalogue ("widgets" table), which
// keeps a package's metadata. The field names are the table's column names.
#pragma once

#include "ZFString.h"

#include <cstdint>

class ZFWidgetFile;

struct ZFWidgetRecord {
    int32_t id = 0; // the row id; 0 in a new record
    ZFString path;
    ZFString icon; // the file name of the cached dock image
    ZFString name;
    ZFString version;
    ZFString minVersion;
    ZFString author;
    ZFString organization;
    ZFString copyright;
    ZFString md5;
    ZFString widget_id;

    // A new record (id 0, no icon) with the package's path, metadata and MD5.
    static ZFWidgetRecord FromWidgetFile(const ZFWidgetFile& widget);
};
