/*
 * Gives each layer of effect data its own meta description through a virtual call, so code that
 * holds only a Z4EffectBinaryData pointer gets the description of the object's real class.
 */
#include "render/Z4EffectBinaryData.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "meta/MetaStream.h"
#include "render/Z4EffectBinaryDataDescriptions.h"

#include <cstring>


MetaClassDescription* Z4EffectBinaryData::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<Z4EffectBinaryData>::Get();
}

MetaClassDescription* Z4EffectBinaryDataCg::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<Z4EffectBinaryDataCg>::Get();
}

MetaClassDescription* Z4EffectBinaryDataHlsl_D3D::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<Z4EffectBinaryDataHlsl_D3D>::Get();
}
