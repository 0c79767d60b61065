// The neutral answers of a drawable thing's shading values, and the light-map
// answer that follows an overridden light map.
#include "scene/ShaderParams.h"

#include <gtest/gtest.h>

namespace {

// Checks the values ShaderParams answers when nothing is overridden, then that HasLightMap follows
// an override of GetLightMap.
TEST(ShaderParamsTest, ThePlainSetAnswersItsDefaults)
{
    const ShaderParams params;
    EXPECT_TRUE(params.GetReceiveShadows());
    EXPECT_EQ(params.GetReceiveShadowIntensity(), 1.0f);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(params.GetDefaultColor(), white);
    EXPECT_EQ(params.GetToonOutlineColor(), white);
    EXPECT_EQ(params.GetToonMaterialColor(), white);
    EXPECT_EQ(params.GetSpecularColor(), black);
    EXPECT_EQ(params.GetAmbientColor(), black);
    EXPECT_EQ(params.GetColorScale(), Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(params.GetToonOutlineHalfSize(), 1.0f);
    EXPECT_FALSE(params.HasLightMap());
    EXPECT_EQ(params.GetAlphaMode(), 0);
    EXPECT_EQ(params.GetLightingGroup(), Symbol());
}

TEST(ShaderParamsTest, ALightMapOfItsOwnMakesTheSetAnswerThatItHasOne)
{
    struct WithLightMap : ShaderParams {
        // Any non-null value will do. The pointer is only tested, never followed, so no texture
        // has to exist.
        Z4Texture* GetLightMap() const override { return reinterpret_cast<Z4Texture*>(0x10); }
    };
    const WithLightMap params;
    // Asking through the base type shows that HasLightMap reaches the override by virtual call and
    // does not rest on a fixed answer.
    const ShaderParams& base = params;
    EXPECT_TRUE(base.HasLightMap());
}

} // namespace
