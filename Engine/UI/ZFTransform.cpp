/*
 * Composes, inverts and applies 2-D affine transforms, with points and rectangles going through
 * the same six values.
 */
#include "ZFTransform.h"

#include <algorithm>
#include <cmath>

// Computes all six results before storing them, because each needs the old fields.
void ZFTransform::Concat(float a, float b, float c, float d, float tx, float ty) {
    // The new transform applies (a b c d tx ty) first, then this one.
    float na = a * fA + b * fC;
    float nb = a * fB + b * fD;
    float nc = c * fA + d * fC;
    float nd = c * fB + d * fD;
    float ntx = tx * fA + ty * fC + fTx;
    float nty = tx * fB + ty * fD + fTy;
    fA = na;
    fB = nb;
    fC = nc;
    fD = nd;
    fTx = ntx;
    fTy = nty;
}

// The last call is the first to act on a point: it moves the centre to the origin, then comes the
// rotation, then the way back. A quarter turn about (10, 10) takes (20, 10) to (10, 20).
void ZFTransform::RotateAbout(float radians, float cx, float cy) {
    float s = std::sin(radians), c = std::cos(radians);
    Concat(1, 0, 0, 1, cx, cy);
    Concat(c, s, -s, c, 0, 0);
    Concat(1, 0, 0, 1, -cx, -cy);
}

void ZFTransform::Invert() {
    float det = fA * fD - fB * fC;
    if (det == 0 || !std::isfinite(det))
        return;
    float a = fD / det, b = -fB / det, c = -fC / det, d = fA / det;
    // Undoes the translation through the inverted matrix: scale 2 with tx 10 gives scale 0.5 with
    // tx -5.
    float tx = -(a * fTx + c * fTy);
    float ty = -(b * fTx + d * fTy);
    *this = ZFTransform(a, b, c, d, tx, ty);
}

ZFPoint ZFTransform::TransformPoint(const ZFPoint& p) const {
    return ZFPoint(fA * p.x + fC * p.y + fTx, fB * p.x + fD * p.y + fTy);
}

ZFRect ZFTransform::TransformRect(const ZFRect& r) const {
    ZFPoint corners[4] = {
        TransformPoint(ZFPoint(r.GetMinX(), r.GetMinY())),
        TransformPoint(ZFPoint(r.GetMaxX(), r.GetMinY())),
        TransformPoint(ZFPoint(r.GetMinX(), r.GetMaxY())),
        TransformPoint(ZFPoint(r.GetMaxX(), r.GetMaxY())),
    };
    // Starting from a corner, not from 0, keeps boxes away from the origin tight.
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const ZFPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return ZFRect(minX, minY, maxX - minX, maxY - minY);
}
