#include "scene/RenderObjectMeshDescriptions.h"

// Copies keep every field; a light-group instance's virtual destructor runs
// in its non-deleting form when an array drops it.
META_DEFINE_BUILDER(LightGroupInstance)
{
    description.mpVTable = MetaObjectFunctions<LightGroupInstance>::Table();
}

META_DEFINE_BUILDER(RenderObject_Mesh::TriangleSetInstance)
{
    description.mpVTable = MetaObjectFunctions<RenderObject_Mesh::TriangleSetInstance>::Table();
}

META_DEFINE_CONTAINER(DCArray<LightGroupInstance>);
META_DEFINE_CONTAINER(DCArray<RenderObject_Mesh::TriangleSetInstance>);
