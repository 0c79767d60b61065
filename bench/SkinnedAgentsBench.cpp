// The animation part of a frame with 100 agents of the demo's skinned figure
// (its three-joint arm skeleton) each playing the demo's swing: the
// controllers advance, the skeletons mix their joints, and each figure's
// skinning matrices (one a joint, what its mesh's bone palette uploads) are
// made from the joints' world placements. The anchor is the same frame of 100 figures that play
// nothing. ratio_vs_unanimated is the anchor's time / the subject's: 0.25
// means animating makes the frame four times as long.
#include "BenchRatio.h"

#include "anim/Animation.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "filesys/FileInterface.h"
#include "filesys/FileWin32.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Node.h"
#include "scene/SkeletonDescriptions.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAgents = 100;
constexpr float kFrameTime = 1.0f / 60.0f;

int32_t sFrame = 0;

template <class T>
bool ReadDemoFile(T& object, const char* name)
{
    FileWin32 file;
    if (!file.Open(String((std::string(ENGINE_DEMO_PACK) + "/Animations/" + name).c_str()), FileInterface::eModeRead,
                   0))
        return false;
    MetaStream stream;
    if (!stream.Open(&file, eMetaStream_Read))
        return false;
    const bool read = Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize,
                                             &stream) == eMetaOpSuccess &&
                      !stream.IsFailed();
    stream.Close();
    return read;
}

// Figures of the demo's arm, animated or not.
class Figures {
public:
    Figures(Skeleton* skeleton, const Handle<Skeleton>& handle, Animation* swing)
    {
        for (int i = 0; i < kAgents; ++i) {
            auto& agent = mAgents.emplace_back(std::make_unique<Agent>(String(("Figure" + std::to_string(i)).c_str())));
            agent->mpNode = Node::Create();
            agent->mpNode->SetAgent(agent.get());
            SkeletonInstance* instance = skeleton->CreateInstance(agent.get(), agent->mpNode.Get(), handle);
            mInstances.push_back(instance);
            AnimationManager::Get(*agent);
            if (swing == nullptr)
                continue;
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->SetLength(swing->mLength);
            controller->mFlags |= ePlaybackLooping;
            controller->Play();
            // Spread over the cycle, as figures of a crowd would be.
            controller->SetTime(swing->mLength * float(i) / float(kAgents));
            AnimationManager::Get(*agent)->AddAnimation(controller.Get(), swing);
            mControllers.push_back(controller);
        }
    }
    ~Figures()
    {
        for (auto& agent : mAgents) {
            if (AnimationManager* manager = AnimationManager::Get(*agent))
                manager->RemoveAll();
            agent->mpNode = nullptr;
        }
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
    }

    void Frame()
    {
        ++sFrame;
        for (Ptr<PlaybackController>& controller : mControllers)
            controller->SetTime(controller->mTime + kFrameTime);
        for (SkeletonInstance* instance : mInstances) {
            instance->Update();
            mMatrices.resize(size_t(instance->GetJointCount()));
            instance->ComputeSkinningTransforms(nullptr, mMatrices.data());
            benchmark::DoNotOptimize(mMatrices.data());
        }
    }

private:
    std::vector<std::unique_ptr<Agent>> mAgents;
    std::vector<SkeletonInstance*> mInstances;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<Matrix4> mMatrices;
};

void BM_SkinnedAgentsFrame(benchmark::State& state)
{
    Meta::RegisterIntrinsicGroups();
    auto cache = std::make_unique<ObjCacheMgr>();
    MetaClassDescriptionStore<KeyframedValue<Transform>>::Get();
    auto* skeleton = new Skeleton();
    Animation swing;
    if (!ReadDemoFile(*skeleton, "arm.skl") || !ReadDemoFile(swing, "arm_swing.anm")) {
        delete skeleton;
        state.SkipWithError("the demo's arm.skl or arm_swing.anm could not be read");
        return;
    }
    Handle<Skeleton> handle(cache->AddCachedObject("arm.skl", skeleton));
    skeleton->ComputeHomogeneousInfo();
    SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
    {
        Figures animated(skeleton, handle, &swing);
        Figures still(skeleton, handle, nullptr);
        const int64_t batch = benchratio::Run(
            state, "ratio_vs_unanimated", [&] { animated.Frame(); }, [&] { still.Frame(); });
        state.SetItemsProcessed(state.iterations() * batch);
        state.SetLabel("per frame of 100 agents");
    }
    SkeletonInstance::spGetFrameNumber = nullptr;
    handle = Handle<Skeleton>();
    cache.reset();
}

BENCHMARK(BM_SkinnedAgentsFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
