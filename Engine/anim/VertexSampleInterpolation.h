// The per-type rules of keyframed evaluation for vertex samples. Samples have
// no arithmetic of their own: the two-key blend works vertex by vertex on a
// private block, and the curve answers a private copy of its first point
// (normalised for normals). Keys' blocks are never written.
#pragma once

#include "render/Z4VertexSample.h"

#include <type_traits>

template <class T>
class CatmullRomCurve;

// A blend of a's vertices toward b's by u, in a private block; when a holds
// no block and u is past 0.999999, b's block itself.
template <class D, class A>
Z4VertexBufferSample<D, A> InterpolateValue(const Z4VertexBufferSample<D, A>& a, const Z4VertexBufferSample<D, A>& b,
                                            float u)
{
    Z4VertexBufferSample<D, A> result = a;
    if (u > 0.999999f && a.mpData.Get() == nullptr)
        return b;
    Z4VertexSampleDataBase* data = result.MakeDataUnique();
    if (data != nullptr && b.mpData.Get() != nullptr)
        data->Lerp(*b.mpData, u);
    return result;
}

template <class D, class A>
class CatmullRomCurve<Z4VertexBufferSample<D, A>> {
public:
    void Setup(const Z4VertexBufferSample<D, A>& p0, const Z4VertexBufferSample<D, A>&,
               const Z4VertexBufferSample<D, A>&, const Z4VertexBufferSample<D, A>&)
    {
        mP0 = p0;
    }
    Z4VertexBufferSample<D, A> Evaluate(float) const
    {
        Z4VertexBufferSample<D, A> result = mP0;
        Z4VertexSampleDataBase* data = result.MakeDataUnique();
        if (data != nullptr && std::is_same_v<D, Z4NormalSampleData>)
            data->Normalize();
        return result;
    }

private:
    Z4VertexBufferSample<D, A> mP0;
};
