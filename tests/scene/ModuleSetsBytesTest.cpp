// The stored bodies of the selectable, trigger, rollover, cursor and path-to module
// sets, made by hand key by key: a Vector3 is three floats, a Color four, a
// bool the character '0' or '1', a String and an empty handle a length of 0.
#include "ModuleSetBytes.h"
#include "core/Color.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Cursor.h"
#include "scene/PathTo.h"
#include "scene/Rollover.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

#include <cstring>
#include <initializer_list>

namespace {

using MetaTest::Bytes;

Bytes Floats(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        MetaTest::PutU32(out, bits);
    }
    return out;
}

template <class T>
uint64_t Crc()
{
    return MetaClassDescriptionStore<T>::Get()->GetDescriptionSymbol().mCrc64;
}

const Bytes kEmpty = {0, 0, 0, 0};

using ModuleSetsBytes = MetaTest::Fixture;

TEST_F(ModuleSetsBytes, SelectableAndTrigger)
{
    EXPECT_EQ(ModuleSetBytes::Written(&Selectable::CreateModuleProps, "module_selectable.prop"),
              ModuleSetBytes::Body({
                  {"Extents Min", Crc<Vector3>(), Floats({-0.5f, -0.5f, -0.5f})},
                  {"Extents Max", Crc<Vector3>(), Floats({0.5f, 0.5f, 0.5f})},
                  {"Selection Color", Crc<Color>(), Floats({1.0f, 1.0f, 0.0f, 1.0f})},
                  {"Game Selectable", Crc<bool>(), {'1'}},
              }));
    EXPECT_EQ(ModuleSetBytes::Written(&Trigger::CreateModuleProps, "module_trigger.prop"),
              ModuleSetBytes::Body({
                  {"Extents Min", Crc<Vector3>(), Floats({-0.5f, 0.0f, -0.5f})},
                  {"Extents Max", Crc<Vector3>(), Floats({0.5f, 0.25f, 0.5f})},
                  {"Selection Color", Crc<Color>(), Floats({1.0f, 0.25f, 0.25f, 1.0f})},
                  {"Game Selectable", Crc<bool>(), {'0'}},
                  {"Trigger Entered Callback", Crc<String>(), kEmpty},
                  {"Trigger Exited Callback", Crc<String>(), kEmpty},
                  {"Trigger Target Name", Crc<String>(), kEmpty},
                  {"Trigger Enabled", Crc<bool>(), {'1'}},
              }));
}

TEST_F(ModuleSetsBytes, RolloverAndCursor)
{
    EXPECT_EQ(ModuleSetBytes::Written(&Rollover::CreateModuleProps, "module_rollover.prop"),
              ModuleSetBytes::Body({
                  {"Rollover Cursor Props", Crc<Handle<PropertySet>>(), kEmpty},
                  {"Rollover Mesh", Crc<Handle<D3DMesh>>(), kEmpty},
                  {"Rollover Text", Crc<String>(), kEmpty},
                  {"Rollover Text Color", Crc<Color>(), Floats({0.0f, 0.0f, 0.0f, 1.0f})},
                  {"Rollover Text Background Color", Crc<Color>(), Floats({0.0f, 0.0f, 0.0f, 1.0f})},
              }));
    EXPECT_EQ(ModuleSetBytes::Written(&Cursor::CreateModuleProps, "module_cursor.prop"),
              ModuleSetBytes::Body({
                  {"Cursor Size", Crc<float>(), Floats({32.0f})},
                  {"Cursor Offset X", Crc<float>(), Floats({0.0f})},
                  {"Cursor Offset Y", Crc<float>(), Floats({0.0f})},
                  {"Cursor Color", Crc<Color>(), Floats({1.0f, 1.0f, 1.0f, 1.0f})},
                  {"Cursor Texture", Crc<Handle<Z4Texture>>(), kEmpty},
              }));
}


TEST_F(ModuleSetsBytes, PathTo)
{
    EXPECT_EQ(ModuleSetBytes::Written(&PathTo::CreateModuleProps, "module_path_to.prop"),
              ModuleSetBytes::Body({
                  {"Enable Path To (script-enforced)", Crc<bool>(), {'1'}},
                  {"Enable Pathing", Crc<bool>(), {'1'}},
                  {"Distance Traveled", Crc<float>(), Floats({0.0f})},
                  {"Max Path Length", Crc<float>(), Floats({1000.0f})},
                  {"Walk Radius", Crc<float>(), Floats({0.5f})},
                  {"Use Direction", Crc<Vector3>(), Floats({0.0f, 0.0f, 1.0f})},
              }));
}

} // namespace
