// Render objects made for a scene join its list in render-layer order, move
// after the objects of a new layer, and leave it when destroyed.
#include "CameraTestSupport.h"

#include <memory>

namespace {

struct LayeredObject : RenderObjectInterface {
    LayeredObject(Scene* scene, int32_t layer) : RenderObjectInterface(scene) { SetRenderLayer(layer); }
    void PrepareToRender() override {}
};

class RenderObjectRegistrationTest : public CameraTest::Fixture {
protected:
    std::vector<RenderObjectInterface*> Order() const
    {
        std::vector<RenderObjectInterface*> order;
        const LinkedList<RenderObjectInterface, 0>& list = mScene->GetRenderObjects();
        for (RenderObjectInterface* o = list.GetHead(); o != nullptr; o = list.GetNext(o))
            order.push_back(o);
        return order;
    }
};

TEST_F(RenderObjectRegistrationTest, LayerChangeMovesTheObjectAfterItsNewLayer)
{
    const size_t existing = Order().size();
    auto a = std::make_unique<LayeredObject>(mScene, 1);
    auto b = std::make_unique<LayeredObject>(mScene, 2);
    auto c = std::make_unique<LayeredObject>(mScene, 2);
    auto tail = [&] {
        const std::vector<RenderObjectInterface*> order = Order();
        return std::vector<RenderObjectInterface*>(order.begin() + ptrdiff_t(existing), order.end());
    };
    EXPECT_EQ(tail(), (std::vector<RenderObjectInterface*>{a.get(), b.get(), c.get()}));
    a->SetRenderLayer(2);
    EXPECT_EQ(tail(), (std::vector<RenderObjectInterface*>{b.get(), c.get(), a.get()}));
    c->SetRenderLayer(0);
    EXPECT_EQ(tail().size(), 3u);
    b.reset();
    EXPECT_EQ(Order().size(), existing + 2);
    a.reset();
    c.reset();
    EXPECT_EQ(Order().size(), existing);
}

} // namespace
