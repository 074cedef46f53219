#include "MyWidget.h"
#include "PluginFiles.h"

MyWidget::MyWidget(const ZFString& path) : ZFWidgetFile(path) {
    ZFWidgetFile::SetUnzipDirectory(ZFPath(ZFString(GetTempDirectory().c_str())));
}

std::string MyWidget::GetTempDirectory() {
    return GetWidgetScratchFolder();
}

unsigned GetWidgetVersion(const char* packagePath, char* buffer, unsigned size) {
    // Nothing may be thrown across into a caller that knows no exceptions
    // (a path that is not UTF-8 text, say).
    try {
        if (!packagePath)
            return 0xFFFFFFFFu;
        auto* widget = new MyWidget(ZFString(packagePath));
        ZFString version = widget->GetVersion();
        widget->Release();
        return FillExportBuffer(std::string(version.c_str(), version.size()), buffer, size);
    } catch (...) {
        return 0xFFFFFFFFu;
    }
}
