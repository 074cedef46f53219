/*
 * Default behaviour for a host that overrides none of these: generated names count up, and
 * pictures load only from engine resources or complete paths.
 */
#include "ZepJSHost.h"

#include "ZFEvent.h"
#include "ZFImageLoader.h"

ZFString ZepJSHost::NextObjectName(const char* pattern) {
    ZFString name;
    // Each pattern has its own counter starting at zero, so "window%03d" first gives window001.
    name.format(pattern, ++fNameCounters[pattern]);
    return name;
}

ZRK::SmartPtr<ZFEvent> ZepJSHost::GetCurrentEvent() {
    return nullptr;
}

ZRK::SmartPtr<ZFImageLoader> ZepJSHost::MakeImageLoader(const ZFImageSource& source) {
    if (source.kind == 1)
        return ZFResourceImageLoader::Create(source);
    if (source.path.c_str()[0] == '/')
        return ZFFileImageLoader::Create(ZFPath(source.path));
    return nullptr;
}

ZRK::SmartPtr<ZFImage> ZepJSHost::LoadWidgetImage(const ZFString& /*path*/) {
    return nullptr;
}
