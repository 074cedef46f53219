// A widget side that does nothing, for tests and benchmarks that run scripts
// without a widget; a double with behaviour of its own derives from it. The
// widget's debug output goes to the stream given, one line a message, or
// nowhere.
#pragma once

#include <cstdio>

#include "ZepJSHost.h"

class ZepJSNullHost : public ZepJSHost {
public:
    explicit ZepJSNullHost(FILE* log = nullptr) : fLog(log) {}

    ZepJSObject* GetWidgetObject() override { return nullptr; }
    bool AllowCustomObjectAttributes() override { return false; }
    void UpdateNow(bool) override {}
    bool IsWidgetWindowDragging() override { return false; }
    void SetWidgetWindowsMovable(bool) override {}
    void UnregisterObjectName(const ZFString&) override {}
    void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>&) override {}
    void Log(const ZFString& text) override {
        if (fLog)
            fprintf(fLog, "%s\n", text.c_str());
    }

private:
    FILE* fLog;
};
