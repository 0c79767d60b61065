// The stored bodies of the selectable, trigger, rollover, cursor and path-to module
// sets, and of the inverse-kinematics and look-at settings, made by hand key
// by key: a Vector3 is three floats, a Color four, a bool the character '0'
// or '1', a String and an empty handle a length of 0, a Symbol its CRC-64 and
// an empty text, an array a count and its elements.
#include "ModuleSetBytes.h"
#include "core/Color.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Cursor.h"
#include "scene/InverseKinematics.h"
#include "scene/PathTo.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Rollover.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using MetaTest::Bytes;

// Each value goes out as its raw bit pattern, four bytes with the lowest first: 1.0f is 0x3F800000
// and gives 00 00 80 3F.
Bytes Floats(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values) {
        uint32_t bits = 0;
        // Copies the bits without converting the number; a cast to uint32_t would turn 0.5f into
        // 0.
        std::memcpy(&bits, &value, 4);
        MetaTest::PutU32(out, bits);
    }
    return out;
}

// The type symbol comes from the registered description. Body groups keys by it, so a key listed
// here under the wrong type lands in another group and the comparison fails.
template <class T>
uint64_t Crc()
{
    return MetaClassDescriptionStore<T>::Get()->GetDescriptionSymbol().mCrc64;
}

// Only the value itself; Body writes the key's symbol and its empty debug text ahead of it.
const Bytes kEmpty = {0, 0, 0, 0};

using ModuleSetsBytes = MetaTest::Fixture;

// The order of the keys in these lists is free, because Body sorts them by name symbol before
// grouping. A missing key, an extra key or a changed default shows up as a difference in the whole
// body.
TEST_F(ModuleSetsBytes, SelectableAndTrigger)
{
    // Four keys in three type groups: two Vector3, one Color and one bool.
    EXPECT_EQ(ModuleSetBytes::Written(&Selectable::CreateModuleProps, "module_selectable.prop"),
              ModuleSetBytes::Body({
                  {"Extents Min", Crc<Vector3>(), Floats({-0.5f, -0.5f, -0.5f})},
                  {"Extents Max", Crc<Vector3>(), Floats({0.5f, 0.5f, 0.5f})},
                  {"Selection Color", Crc<Color>(), Floats({1.0f, 1.0f, 0.0f, 1.0f})},
                  {"Game Selectable", Crc<bool>(), {'1'}},
              }));
    // The first four names are those of the selectable set with other defaults: the box rises from
    // y = 0 to 0.25 instead of being centred, and "Game Selectable" is off. The eight keys form
    // four groups: two Vector3, one Color, two bool and three String.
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

// The empty mesh, cursor, text and texture values have the same four zero bytes, so only the type
// symbol asked for in Crc tells these keys apart by type.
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
    // The three float keys share one group, each value taking four bytes.
    EXPECT_EQ(ModuleSetBytes::Written(&Cursor::CreateModuleProps, "module_cursor.prop"),
              ModuleSetBytes::Body({
                  {"Cursor Size", Crc<float>(), Floats({32.0f})},
                  {"Cursor Offset X", Crc<float>(), Floats({0.0f})},
                  {"Cursor Offset Y", Crc<float>(), Floats({0.0f})},
                  {"Cursor Color", Crc<Color>(), Floats({1.0f, 1.0f, 1.0f, 1.0f})},
                  {"Cursor Texture", Crc<Handle<Z4Texture>>(), kEmpty},
              }));
}


// The whole key name is hashed into its symbol, the parenthesised part included, so renaming a key
// changes the stored body even when its default stays the same.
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

TEST_F(ModuleSetsBytes, InverseKinematicsAndLookAt)
{
    // Builds a Symbol value of 12 bytes: eight for the CRC-64 and four for the empty text. Body
    // writes a key's own name in the same form.
    const auto symbol = [](const char* name) {
        Bytes out;
        MetaTest::PutU64(out, Symbol(name).mCrc64);
        MetaTest::PutU32(out, 0);  // empty debug text
        return out;
    };
    // Serves both as the int32 value 1 and as an array count of 1, since both are stored as four
    // bytes.
    const Bytes one = {1, 0, 0, 0};
    EXPECT_EQ(ModuleSetBytes::Written(&InverseKinematics::CreateModuleProps, "module_inversekinematics.prop"),
              ModuleSetBytes::Body({
                  {"Target Node", Crc<Symbol>(), symbol("root")},
                  {"Chain Length", Crc<int32_t>(), one},
                  {"Match Rotation", Crc<bool>(), {'0'}},
              }));
    // No bool key is listed, so "Match Rotation" turning up in the attach set would fail the
    // comparison.
    EXPECT_EQ(ModuleSetBytes::Written(&InverseKinematicsAttach::CreateModuleProps,
                                      "module_inversekinematicsattach.prop"),
              ModuleSetBytes::Body({
                  {"Target Node", Crc<Symbol>(), symbol("root")},
                  {"Chain Length", Crc<int32_t>(), one},
                  {"Attach Agent", Crc<Symbol>(), symbol("default")},
                  {"Attach Node", Crc<Symbol>(), symbol("default")},
              }));
    // A String that is not empty is its length and then its characters, with no terminator: 4 + 8
    // = 12 bytes here.
    Bytes lookHere = {8, 0, 0, 0};
    for (char c : std::string("LookHere"))
        lookHere.push_back(uint8_t(c));
    // One constraint, stored as six floats straight after the count with no header of its own: 4 +
    // 6 x 4 = 28 bytes.
    Bytes constraints = one;  // count
    const Bytes limits = Floats({30.0f, -30.0f, 35.0f, -20.0f, 0.0f, 0.0f});
    constraints.insert(constraints.end(), limits.begin(), limits.end());
    // Without engine preferences the host joint is empty.
    EXPECT_EQ(ModuleSetBytes::Written(&Procedural_LookAt::CreateModuleProps, "module_procedual_look_at.prop"),
              ModuleSetBytes::Body({
                  {"Target Agent", Crc<String>(), kEmpty},
                  {"Target Agent Node", Crc<String>(), lookHere},
                  {"Target Agent Node Offset", Crc<Vector3>(), Floats({0.0f, 0.0f, 0.0f})},
                  {"Use Private Node", Crc<bool>(), {'1'}},
                  {"Constraints", Crc<DCArray<Procedural_LookAt::Constraint>>(), constraints},
                  {"Host Agent Node", Crc<String>(), kEmpty},
              }));
}

} // namespace
