// The loader of pictures inside a widget package, and the choice of loader for
// a picture a widget names: an engine resource, an absolute file, or a path
// inside the package. Package paths never leave the package: absolute names
// and ".." components are refused, and such a loader yields no picture.
#pragma once

#include "ZFImageLoader.h"
#include "ZFPath.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"

class ZFWidgetImageLoader : public ZFImageLoader {
public:
    ZFWidgetImageLoader(const ZFPath& path, const ZRK::SmartPtr<ZFWidget>& widget);

    ZFString GetPath() const override { return fPath.native_string(); }
    ZRK::SmartPtr<ZFImage> Load() override;
    bool IsCacheable() const override { return true; }
    // The package and the path: widgets that name their pictures alike share
    // none of them.
    ZFString GetKey() const override;
    // 0 for a flattened package, whose pictures cannot change while it is open.
    long GetModificationTime() const override;
    bool ModifiedSince(long time) const override;

private:
    // The file of the picture on disk; empty for a flattened package and for
    // paths that would leave the package.
    ZFPath FilePath() const;

    ZFPath fPath;
    ZRK::SmartPtr<ZFWidget> fWidget;
};

// A loader for the path inside the widget's package.
ZRK::SmartPtr<ZFImageLoader> ZepMakeWidgetImageLoader(const ZFPath& path,
                                                      const ZRK::SmartPtr<ZFWidget>& widget);
// The loader for a picture the widget names: kind 1 an engine resource, an
// absolute path a file, anything else a path inside the widget's package.
ZRK::SmartPtr<ZFImageLoader> ZepLoadWidgetImage(const ZFImageSource& source,
                                                const ZRK::SmartPtr<ZFWidget>& widget);
