// Names and block counts of the pools of pooled classes; each class passes its
// entry to DEFINE_POOLED_CLASS (GPool.h). Blocks per added chunk 0: the pool
// never grows and overflows to the global heap.
#pragma once

#include <cstdint>

struct PoolSize {
    const char* mpName;
    uint32_t mInitialBlocks;
    uint32_t mBlocksPerAddedChunk;
};

namespace PoolSizes {

inline constexpr PoolSize kAgent{"Agent", 768, 256};
inline constexpr PoolSize kAnimationMixerValueInfo{"AnimationMixerValueInfo", 16384, 2048};
inline constexpr PoolSize kHandleObjectInfo{"HandleObjectInfo", 8192, 1024};
inline constexpr PoolSize kLightInstance{"LightInstance", 128, 64};
inline constexpr PoolSize kLUAFunction{"LUAFunction", 512, 0};
inline constexpr PoolSize kLUAPropertyKeyCallback{"LUAPropertyKeyCallback", 9216, 1024};
inline constexpr PoolSize kObjOwnerObjData{"ObjOwner::ObjData", 3072, 1024};
inline constexpr PoolSize kPlaybackController{"PlaybackController", 1024, 128};
inline constexpr PoolSize kPropertySet{"PropertySet", 16384, 2048};
inline constexpr PoolSize kPropertySetKeyInfo{"PropertySet::KeyInfo", 20480, 2048};
inline constexpr PoolSize kPropertySetKeyCallbacks{"PropertySet::KeyCallbacks", 18432, 1024};
inline constexpr PoolSize kRenderObjectMesh{"RenderObject_Mesh", 512, 64};
inline constexpr PoolSize kScriptObject{"ScriptObject", 3072, 512};
inline constexpr PoolSize kSelectable{"Selectable", 1024, 128};
inline constexpr PoolSize kNavCam{"NavCam", 64, 0};
inline constexpr PoolSize kNode{"Node", 5120, 0};
inline constexpr PoolSize kLightGroup{"LightGroup", 128, 0};
inline constexpr PoolSize kSceneCameraLayer{"Scene::CameraLayer", 32, 0};
inline constexpr PoolSize kZ4VertexSampleDataBase{"Z4VertexSampleDataBase", 512, 512};
inline constexpr PoolSize kKXArchiveCacheEntry{"KXArchive::CacheEntry", 64, 0};
inline constexpr PoolSize kWeakPointerSlot{"WeakPointerSlot", 1536, 256};

} // namespace PoolSizes
