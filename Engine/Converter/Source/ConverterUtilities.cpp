/*
 * Wraps the path and file utilities in functions that take and return plain text, and picks the
 * folder for widgets. That choice falls back step by step to the temporary folder, so its callers
 * get a path, not an error.
 */
#include "ConverterUtilities.h"

#include "ZFFileUtils.h"
#include "ZFPath.h"

namespace {

// The engine's own folder in the user's application-data folder; the engine
// uses the same name.
const char kEngineFolderName[] = "Pelmo Tessellar";

} // namespace

ZFString ZepGetPathParent(const ZFString& path) {
    return ZFPath(path).branch_path().native_string();
}

ZFString ZepGetPathTerminal(const ZFString& path) {
    return ZFPath(path).leaf();
}

ZFString ZepGetCurrentDirectory() {
    return ZFFileUtils::GetCurrentDirectory().native_string();
}

void ZepSetCurrentDirectory(const ZFString& path) {
    ZFFileUtils::SetCurrentDirectory(ZFPath(path));
}

bool ZepWriteTextFile(const ZFString& path, const ZFString& text) {
    return ZFFileUtils::WriteTextFile(ZFPath(path), text, ZFFileUtils::kWriteReplace);
}

ZFString ZepGetMD5ForFile(const ZFString& path) {
    return ZFFileUtils::GetMD5ForFile(ZFPath(path));
}

// With support "/s" and temporary "/t", the base is the engine's folder in "/s", or "/t" if that
// folder cannot be made. If "Widgets" then fails in either base, the result is "/t" itself;
// "/t/Widgets" is not tried after a failure inside the engine's folder.
ZFString ConverterWidgetsFolder(const ZFString& support, const ZFString& temporary) {
    ZFPath base(temporary);
    if (!support.empty()) {
        const ZFPath engine = ZFPath(support) / ZFPath(ZFString(kEngineFolderName));
        if (ZFFileUtils::CreateDirectory(engine))
            base = engine;
    }
    const ZFPath widgets = base / ZFPath(ZFString("Widgets"));
    if (ZFFileUtils::CreateDirectory(widgets))
        return widgets.native_string();
    return temporary;
}

ZFString ConverterWidgetsFolder(const ZFString& temporary) {
    ZFPath support;
    // A failed lookup resets the path to empty, which makes the other overload start from the
    // temporary folder.
    if (!ZFFileUtils::GetStandardDirectoryPath(ZFFileUtils::kApplicationSupportDirectory, support))
        support = ZFPath();
    return ConverterWidgetsFolder(support.native_string(), temporary);
}
