/*
 * Turns a picture path named by a widget into a loader, and serves pictures from inside the
 * package through the widget that owns it. Loading and the file lookup both pass the path through
 * the same package-relative check first, so a refused path gives neither a picture nor a file. The
 * modification queries build on the file lookup and use 0 for "no time known".
 */
#include "ZFWidgetImageLoader.h"

#include "ZFFileUtils.h"
#include "ZepPackagePaths.h"

namespace {

// The package-relative form of the path, or false when it would leave the package.
bool InsidePackage(const ZFPath& path, ZFString& relative) {
    return ZepMakePackageRelative(path.portable_string(), relative);
}

} // namespace

ZFWidgetImageLoader::ZFWidgetImageLoader(const ZFPath& path, const ZRK::SmartPtr<ZFWidget>& widget)
    : fPath(path), fWidget(widget) {}

ZRK::SmartPtr<ZFImage> ZFWidgetImageLoader::Load() {
    ZFString relative;
    if (!fWidget || !InsidePackage(fPath, relative))
        return nullptr;
    return fWidget->LoadImage(relative, true);
}

// The parts are joined as "widget:", package path, "//", picture path, for example
// "widget:/w/Clock.widget//img/face.png". Without a widget the package part is empty.
ZFString ZFWidgetImageLoader::GetKey() const {
    ZFString key("widget:");
    if (fWidget)
        key += fWidget->GetWidgetPath().native_string();
    key += ZFString("//");
    key += GetPath();
    return key;
}

ZFPath ZFWidgetImageLoader::FilePath() const {
    ZFString relative;
    if (!fWidget || fWidget->GetFileType() == ZFWidgetFile::kFileTypeFlat ||
        !InsidePackage(fPath, relative))
        return ZFPath();
    return fWidget->FullPathFor(ZFPath(relative));
}

// The time stays 0 when there is no file path to ask about.
long ZFWidgetImageLoader::GetModificationTime() const {
    ZFPath file = FilePath();
    long time = 0;
    if (!file.native_string().empty())
        ZFFileUtils::GetLastModified(file, time);
    return time;
}

bool ZFWidgetImageLoader::ModifiedSince(long time) const {
    long modified = GetModificationTime();
    // A time of 0 means unknown and counts as unmodified, even if the caller passes a negative
    // time.
    return modified != 0 && modified > time;
}

ZRK::SmartPtr<ZFImageLoader> ZepMakeWidgetImageLoader(const ZFPath& path,
                                                      const ZRK::SmartPtr<ZFWidget>& widget) {
    return ZRK::SmartPtr<ZFImageLoader>(new ZFWidgetImageLoader(path, widget));
}

ZRK::SmartPtr<ZFImageLoader> ZepLoadWidgetImage(const ZFImageSource& source,
                                                const ZRK::SmartPtr<ZFWidget>& widget) {
    if (source.kind == 1)
        return ZFResourceImageLoader::Create(source);
    ZFPath path(source.path);
    // Absolute paths must be picked out before the last line, because the package loader refuses
    // them and would yield no picture.
    if (path.is_complete())
        return ZFFileImageLoader::Create(path);
    return ZepMakeWidgetImageLoader(path, widget);
}
