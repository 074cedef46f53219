/*
 * Builds a new catalogue row by copying what the package's getters report; the metadata getters
 * may open and parse the package on first use, and later ones reuse the record.
 */
#include "ZFWidgetRecord.h"

#include "ZFWidgetFile.h"

ZFWidgetRecord ZFWidgetRecord::FromWidgetFile(const ZFWidgetFile& widget) {
    ZFWidgetRecord record;
    record.path = widget.GetWidgetPath().native_string();
    record.name = widget.GetWidgetName(false);
    record.version = widget.GetVersion();
    record.minVersion = widget.GetMinVersion();
    record.author = widget.GetAuthor();
    record.organization = widget.GetCompany();
    record.copyright = widget.GetCopyright();
    record.md5 = widget.GetMD5();
    record.widget_id = widget.GetID();
    return record;
}
