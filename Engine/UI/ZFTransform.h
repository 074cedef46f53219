// A 2-D affine transform of six single-precision values: x' = a·x + c·y + tx,
// y' = b·x + d·y + ty. Views use it to rotate points and rectangles about
// their rotation centre.
#pragma once

#include "ZFGeometry.h"

class ZFTransform {
public:
    // The identity.
    ZFTransform() = default;
    ZFTransform(float a, float b, float c, float d, float tx, float ty)
        : fA(a), fB(b), fC(c), fD(d), fTx(tx), fTy(ty) {}

    // Composes a translation by (cx, cy), a rotation and a translation back
    // onto this transform, so that it rotates about (cx, cy).
    void RotateAbout(float radians, float cx, float cy);
    // Becomes its inverse; a transform that has none stays as it is.
    void Invert();

    ZFPoint TransformPoint(const ZFPoint& p) const;
    // The bounding box of the four transformed corners.
    ZFRect TransformRect(const ZFRect& r) const;

    float a() const { return fA; }
    float b() const { return fB; }
    float c() const { return fC; }
    float d() const { return fD; }
    float tx() const { return fTx; }
    float ty() const { return fTy; }

private:
    // Composes m before this transform (this = m × this in row-vector terms).
    void Concat(float a, float b, float c, float d, float tx, float ty);

    float fA = 1, fB = 0, fC = 0, fD = 1, fTx = 0, fTy = 0;
};
