// Fonts: a family list, a style and a size resolved to an installed font through
// Pango and fontconfig, with the metrics the text code needs.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFString.h"
#include "ZRKSmartPtr.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;

class ZFFont : public ZRK::Retainable {
public:
    enum Style : uint16_t {
        kBold = 1,
        kItalic = 2,
        kUnderline = 4,
        kStrikethrough = 8,
        kCondensed = 16,
    };
    // Trait bits of the font finder.
    enum Traits : unsigned {
        kItalicTrait = 1,
        kBoldTrait = 2,
        kCondensedTrait = 64,
    };

    // Null when no font is installed at all.
    static ZRK::SmartPtr<ZFFont> Create(const std::vector<ZFString>& families, uint16_t style,
                                        unsigned int size);

    // The finder traits a style asks for; underline and strike-through are drawn, not traits.
    static unsigned TraitsForStyle(uint16_t style);
    static ZFString JoinFamilies(const std::vector<ZFString>& families);
    // Cut at every comma, each piece trimmed; empty pieces are kept.
    static std::vector<ZFString> SplitFamilies(const ZFString& families);

    ~ZFFont() override;

    unsigned int GetSize() const { return fSize; }
    float GetAscent() const { return fAscent; }
    float GetDescent() const { return fDescent; }
    float GetLineHeight() const { return fLineHeight; }
    ZFString GetFamilyName() const { return fFamilyName; }
    uint16_t GetStyle() const { return fStyle; }

    // What the text code lays out with (owned by the font).
    const PangoFontDescription* GetNativeFont() const { return fNative; }

    // The layout context of text measuring: fixed font options (no hinting), so
    // measured and drawn text agree whatever the target surface. Main thread only.
    static PangoContext* MeasuringContext();

private:
    ZFFont(PangoFontDescription* native, uint16_t style);

    PangoFontDescription* fNative;
    uint16_t fStyle;
    unsigned int fSize = 0;
    float fAscent = 0;
    float fDescent = 0;
    float fLineHeight = 0;
    ZFString fFamilyName;
};

// Kind 1 shows the theme's pointing hand, kind 4 the I-beam, any other kind
// the arrow.
void ZepSetThemeCursor(int kind);
