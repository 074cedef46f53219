// Numbers in CSS values and colour texts always use a decimal point. GTK
// processes call setlocale, and under a locale with a decimal comma sscanf,
// atof and printf would read and write "0,5"; this thread reads and writes in
// the C locale while a scope is alive.
#pragma once

#include <clocale>
#include <locale.h>

class ZFCLocaleScope {
public:
    ZFCLocaleScope() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        fPrevious = cLocale ? uselocale(cLocale) : locale_t(0);
    }
    ~ZFCLocaleScope() {
        if (fPrevious)
            uselocale(fPrevious);
    }
    ZFCLocaleScope(const ZFCLocaleScope&) = delete;
    ZFCLocaleScope& operator=(const ZFCLocaleScope&) = delete;

private:
    locale_t fPrevious;
};
