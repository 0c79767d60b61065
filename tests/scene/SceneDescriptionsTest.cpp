// The description of a scene's add request.
#include "meta/DescriptionTable.h"
#include "scene/SceneDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SceneDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

// Checks that the scene's add request describes itself with the expected name and size, and that
// its description can copy and destroy one.
TEST_F(SceneDescriptionTest, AddSceneInfoDescribesItself)
{
    const Row kRows[] = {
        {&TypeOf<Scene::AddSceneInfo>, "Scene::AddSceneInfo", 0, nullptr, sizeof(Scene::AddSceneInfo), {}, {}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

// Copy and destruction run through the type's description, not through the struct's own operators,
// so both strings must survive that path.
TEST_F(SceneDescriptionTest, AddSceneInfoCopiesBothTexts)
{
    MetaClassDescription* sceneType = TypeOf<Scene::AddSceneInfo>();
    Scene::AddSceneInfo info{String("Office"), String("Enter()")};
    // Raw bytes with the struct's alignment: no destructor runs by itself here, which is why
    // Destroy ends the test.
    alignas(Scene::AddSceneInfo) unsigned char storage[sizeof(Scene::AddSceneInfo)];
    sceneType->CopyConstruct(storage, &info);
    auto* copy = reinterpret_cast<Scene::AddSceneInfo*>(storage);
    EXPECT_EQ(copy->mSceneName, String("Office"));
    EXPECT_EQ(copy->mEntryCommand, String("Enter()"));
    sceneType->Destroy(copy);
}

} // namespace
