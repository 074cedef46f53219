// Colour effects on pictures (colorize, set and adjust hue, saturation and
// lightness), grey copies and crossfades. Colour arithmetic is in double
// precision on fractions 0 to 1, with the hue in degrees.
//
// Two pixel layouts are handled:
//  - ARGB: native 32-bit words, alpha in bits 24..31, then red, green, blue;
//    alpha premultiplied. This is a cairo ARGB32 image surface.
//  - the bitmap representation (ZepBitmapImageRep): a described buffer of 8-bit
//    samples, four per pixel, premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZFGeometry.h"

// Hue in degrees, saturation and lightness in percent.
struct ZFHSLValue {
    int32_t h = 0;
    int32_t s = 0;
    int32_t l = 0;

    ZFHSLValue() = default;
    ZFHSLValue(int32_t hue, int32_t sat, int32_t light) : h(hue), s(sat), l(light) {}
    bool operator==(const ZFHSLValue& o) const { return h == o.h && s == o.s && l == o.l; }
};

struct ZFImageEffects {
    bool colorize = false;
    bool setHSL = false;
    bool adjustHSL = false;
    ZFColor color{255, 0, 0, 0};
    ZFHSLValue setValues;
    ZFHSLValue adjustValues;

    bool Any() const { return colorize || setHSL || adjustHSL; }
};

void ZepRGBToHSL(double r, double g, double b, double& h, double& s, double& l);
void ZepHSLToRGB(double h, double s, double l, double& r, double& g, double& b);

// The 256-entry tint ramp of one colour: black at 0, the colour at 127, white at 255.
void ZepBuildColorRamp(const ZFColor& color, ZFColor ramp[256]);

// The effects on an ARGB buffer in place. Rows advance by rowBytes with the two
// lowest bits cleared.
void ZepApplyPixelEffects(void* pixels, int width, int height, size_t rowBytes,
                          const ZFImageEffects& effects);

// Grey in place. alphaFirst: alpha in the top byte of each word, else in the
// lowest; swap: each word is byte-reversed before reading and after writing.
void ZepGrayscalePixels(void* pixels, int width, int height, size_t rowBytes, bool alphaFirst,
                        bool swap);

// Crossfade of two ARGB buffers into a third (t = 0 gives a, t = 1 gives b).
void ZepBlendPixels(const void* a, const void* b, void* out, int width, int height, size_t rowBytes,
                    double t);

// A described pixel buffer, the stand-in for the platform's bitmap image
// representation. Its methods change the pixels in place and answer false
// (changing nothing) for layouts they cannot handle.
class ZepBitmapImageRep {
public:
    enum SampleOrder {
        kRGBA,      // bytes in memory order red, green, blue, alpha
        kNativeARGB // native 32-bit ARGB words (cairo ARGB32)
    };

    ZepBitmapImageRep(uint8_t* data, int width, int height, size_t bytesPerRow,
                      SampleOrder order = kRGBA, int bitsPerSample = 8, int samplesPerPixel = 4,
                      bool planar = false);

    bool setHSLSatLight(int hue, float sat, float light);
    bool adjustHSLSatLight(int hue, float sat, float light);
    bool adjustHSLInternalSatLightAdj(int hue, float sat, float light, bool adj);
    bool colorize(const ZFColor& color);
    bool makeGrayscale();
    bool rotateHue(float degrees);

private:
    bool CanAdjust() const;
    bool ReadPixel(const uint8_t* p, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const;
    void WritePixel(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const;

    uint8_t* fData;
    int fWidth;
    int fHeight;
    size_t fBytesPerRow;
    SampleOrder fOrder;
    int fBitsPerSample;
    int fSamplesPerPixel;
    bool fPlanar;
};
