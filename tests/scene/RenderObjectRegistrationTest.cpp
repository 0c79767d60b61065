// Render objects made for a scene join its list in render-layer order, move
// after the objects of a new layer, and leave it when destroyed.
#include "CameraTestSupport.h"

#include <algorithm>
#include <memory>
#include <vector>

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

// Objects of many layers made, moved and destroyed in a mixed order, the
// first of a layer among them: the list stays in layer order, each layer's
// objects in the order they joined it.
TEST_F(RenderObjectRegistrationTest, MixedLayersKeepTheirOrderThroughChanges)
{
    struct Listed {
        RenderObjectInterface* mpObject;
        int32_t mLayer;
    };
    // The expected list: layer order, then the order of joining.
    std::vector<Listed> expected;
    for (RenderObjectInterface* o : Order())
        expected.push_back({o, o->GetRenderLayer()});
    auto join = [&](RenderObjectInterface* o, int32_t layer) {
        auto place = std::find_if(expected.begin(), expected.end(), [&](const Listed& l) { return l.mLayer > layer; });
        expected.insert(place, {o, layer});
    };
    auto leave = [&](RenderObjectInterface* o) {
        expected.erase(std::find_if(expected.begin(), expected.end(), [&](const Listed& l) { return l.mpObject == o; }));
    };
    auto check = [&](const char* step) {
        std::vector<RenderObjectInterface*> want;
        for (const Listed& l : expected)
            want.push_back(l.mpObject);
        EXPECT_EQ(Order(), want) << step;
    };

    std::vector<std::unique_ptr<LayeredObject>> objects;
    const int32_t layers[] = {3, -1, 0, 3, 7, -1, 2, 0, 7, 3, 5, -4, 2, 2, 9, 0};
    for (int32_t layer : layers) {
        objects.push_back(std::make_unique<LayeredObject>(mScene, layer));
        join(objects.back().get(), layer);
    }
    check("made");
    // {object, new layer}: firsts and lasts of layers, to empty and new layers.
    const int moves[][2] = {{0, 5}, {1, -1}, {4, 0}, {11, 3}, {14, -7}, {3, 3}, {8, 12}, {6, 2}};
    for (const auto& move : moves) {
        RenderObjectInterface* o = objects[size_t(move[0])].get();
        if (o->GetRenderLayer() != move[1]) {
            leave(o);
            join(o, move[1]);
        }
        o->SetRenderLayer(move[1]);
    }
    check("moved");
    for (size_t i : {0u, 9u, 14u, 2u, 5u}) {
        leave(objects[i].get());
        objects[i].reset();
    }
    check("destroyed");
    for (int32_t layer : {5, -7, 3, 12, 1}) {
        objects.push_back(std::make_unique<LayeredObject>(mScene, layer));
        join(objects.back().get(), layer);
    }
    check("made again");
    objects.clear();
}

} // namespace
