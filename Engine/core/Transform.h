// A placement: a point p is placed at mRot applied to p, plus mTrans.
#pragma once

#include "core/Quaternion.h"
#include "core/Vector.h"

struct Transform {
    Quaternion mRot;
    Vector3 mTrans;

    // Into the placed frame's parent (world) space.
    Vector3 ToWorld(const Vector3& p) const { return Quaternion::RotateVector(p, mRot) + mTrans; }
    // From world space into the placed frame.
    Vector3 ToLocal(const Vector3& p) const { return Quaternion::RotateVector(p - mTrans, mRot.Conjugate()); }
};
