// meshmake: writes mesh resources ("d3dmesh") from a readable description,
// the same bytes every time. Used for the demo game's meshes.
//
//   meshmake DESCRIPTION OUTPUT-FOLDER
//
// The description is a list of lines; "#" starts a comment.
//
//   mesh NAME.d3dmesh          starts a mesh, written as OUTPUT-FOLDER/NAME.d3dmesh
//   set KEY=VALUE ...          starts a triangle set of the mesh with its material:
//                                texture=NAME.d3dtx  the diffuse texture
//                                alpha=N             blend mode, 0 to 9 (3, alpha test, by default)
//                                lighting=NAME       the lighting group ("default")
//                                double_sided=0|1
//                                glow=F              glow intensity
//   bones JOINT...             makes the mesh skinned: its bone palette, the skeleton's
//                              joints by name (1 to 18), once, before its first set
//   weights JOINT W ...        the bones (1 to 4 of the palette) and weights, above 0 and
//                              adding up to 1, of the shapes and vertices that follow in
//                              the mesh; the first bone alone until the first such line
//   box SX SY SZ [X Y Z]       a box of that size around the origin, or around X Y Z
//   plane SX SZ                a square facing +y at the origin
//   cylinder RADIUS HEIGHT N   an upright cylinder of N sides (3 to 64), base at y 0
//   vertex X Y Z NX NY NZ U V  one vertex of the set
//   triangle A B C             a triangle of the set's own vertices, numbered from 0
//
// Shapes and vertices go into the set started last. Every mesh keeps
// positions, normals and one set of texture coordinates, with 16-bit
// indices; a skinned mesh also keeps three weights and four palette indices
// a vertex (the fourth weight is what the three leave of 1), and all its sets
// draw with its one palette. A description with a fault writes nothing.
#include "ResourceFile.h"

#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/D3DMeshDescriptions.h"
#include "render/RenderDevice.h"
#include "render/RenderStateBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// As many bones as the skinning matrices a draw uploads.
constexpr size_t kMaxPaletteBones = 18;
// Sizes the arrays in Vertex and the limit in ParseWeights. Build writes three weights and four
// index bytes a vertex as plain numbers, so a change here needs those buffers changed too.
constexpr size_t kMaxVertexBones = 4;

// The shapes fill this by position, as in {a, normal, Vector2(0, 0)}, so the order of the first
// three fields matters, and new fields belong at the end with a default. Such a list leaves bones
// and weights at their defaults until Skin copies the current ones in.
struct Vertex {
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
    // Palette indices and weights; unused slots have weight 0.
    uint8_t bones[kMaxVertexBones] = {0, 0, 0, 0};
    // The full weight in slot 0 ties a vertex to the first bone of the palette when no weights
    // line came before it.
    float weights[kMaxVertexBones] = {1, 0, 0, 0};
};

// One "set" line with the geometry that follows it. The initial values are what a material gets
// for each key the line leaves out; an empty texture makes Build skip the texture table for this
// set.
struct SetDescription {
    std::string texture;
    int32_t alpha = RenderDevice::kBlendAlphaTest;
    std::string lighting = "default";
    bool doubleSided = false;
    float glow = 0.0f;
    std::vector<Vertex> vertices;
    // Always whole triples. Build adds the place of the set's first vertex in the mesh to each
    // one.
    std::vector<uint32_t> indices; // of the set's own vertices
};

// The file name serves twice: as the file written in the output folder and, without its extension,
// as the name of the mesh.
struct MeshDescription {
    std::string file;
    std::vector<SetDescription> sets;
    // Empty for a mesh that is not skinned.
    std::vector<std::string> bones;
};

// Reads the description line by line into MeshDescriptions and stops at the first fault. Between
// lines it keeps the set that takes shapes and the bone weights in force; both start afresh with
// each mesh. After a failed Parse the list still holds what was read so far, so the caller has to
// drop it.
class Parser {
public:
    // The result is always false, so a caller can record the message and leave in one statement:
    // return Fail(...).
    bool Fail(const std::string& message)
    {
        mError = "line " + std::to_string(mLine) + ": " + message;
        return false;
    }

    // Each line goes through the chain of words below, whose order carries rules: what stands
    // after the meshes.empty() branch can use meshes.back(), and what stands after the mpSet test
    // can use *mpSet without asking again.
    bool Parse(std::istream& in, std::vector<MeshDescription>& meshes)
    {
        std::string text;
        while (std::getline(in, text)) {
            // Counted before blank and comment lines are skipped, so that messages give the line
            // number an editor shows.
            ++mLine;
            const size_t hash = text.find('#');
            if (hash != std::string::npos)
                text.resize(hash);
            std::istringstream words(text);
            // Numbers have a "." for the decimal point whatever locale the process runs in.
            words.imbue(std::locale::classic());
            std::string word;
            if (!(words >> word))
                continue;
            if (word == "mesh") {
                MeshDescription mesh;
                // A bare ".d3dmesh" is refused too, as std::filesystem sees a name without an
                // extension in it. Refusing "/" keeps the file directly in the output folder.
                if (!(words >> mesh.file) || std::filesystem::path(mesh.file).extension() != ".d3dmesh" ||
                    mesh.file.find('/') != std::string::npos)
                    return Fail("a mesh is named NAME.d3dmesh");
                meshes.push_back(mesh);
                // Until the new mesh has its own set, a shape must fail rather than land in the
                // last set of the mesh before.
                mpSet = nullptr;
                // The palette indices in mSkin belong to the previous mesh's bones and would name
                // other joints in this one.
                mSkin = Vertex();
            } else if (meshes.empty()) {
                return Fail("\"" + word + "\" before the first mesh");
            } else if (word == "bones") {
                MeshDescription& mesh = meshes.back();
                // The list must be complete before any vertex exists, because vertices store
                // places in it. A line without joints is a fault below, so a list that is not
                // empty means the bones were already given.
                if (!mesh.bones.empty() || !mesh.sets.empty())
                    return Fail("bones come once, before the mesh's first set");
                for (std::string joint; words >> joint;) {
                    // Weights are matched by name to the first joint found, so a second entry of
                    // the same name could not be reached.
                    if (std::find(mesh.bones.begin(), mesh.bones.end(), joint) != mesh.bones.end())
                        return Fail("the bone \"" + joint + "\" is given twice");
                    mesh.bones.push_back(joint);
                }
                if (mesh.bones.empty() || mesh.bones.size() > kMaxPaletteBones)
                    return Fail("bones JOINT..., 1 to " + std::to_string(kMaxPaletteBones) + " joints");
            } else if (word == "weights") {
                // This needs the mesh's bones but no set: the weights are kept in the parser and
                // carry over from one set of the mesh to the next.
                if (!ParseWeights(words, meshes.back()))
                    return false;
            } else if (word == "set") {
                meshes.back().sets.emplace_back();
                // Taken anew after each emplace_back, which may move the sets to other memory and
                // leave an older pointer dangling.
                mpSet = &meshes.back().sets.back();
                if (!ParseMaterial(words, *mpSet))
                    return false;
            } else if (mpSet == nullptr) {
                return Fail("\"" + word + "\" before the mesh's first set");
            } else if (word == "box") {
                // Marks where the shape's vertices begin, so that the skinning step after the
                // chain leaves earlier ones alone. With 4 vertices in the set already, a box adds
                // 24 and vertices 4 to 27 are skinned.
                mShapeStart = mpSet->vertices.size();
                float x, y, z;
                if (!(words >> x >> y >> z) || !(x > 0 && y > 0 && z > 0))
                    return Fail("box SX SY SZ [X Y Z], sizes above 0");
                Vector3 centre;
                // The centre is optional: if no first number can be read, the condition is false
                // and the box stays at the origin. Once there is an X, a missing Y or Z is a
                // fault.
                if (words >> centre.x && !(words >> centre.y >> centre.z))
                    return Fail("box SX SY SZ [X Y Z], a centre of three numbers");
                // Trying for a centre that is not there leaves the stream failed, and the check
                // for leftover words would then see nothing. Cleared, "box 1 1 1 red" is still
                // refused for its "red".
                words.clear();
                const size_t first = mpSet->vertices.size();
                Box(*mpSet, x, y, z);
                // Box builds around the origin, and moving the positions is enough, since normals
                // and texture coordinates do not depend on the place.
                for (size_t i = first; i < mpSet->vertices.size(); ++i)
                    mpSet->vertices[i].position = mpSet->vertices[i].position + centre;
            } else if (word == "plane") {
                mShapeStart = mpSet->vertices.size();
                float x, z;
                if (!(words >> x >> z) || !(x > 0 && z > 0))
                    return Fail("plane SX SZ, sizes above 0");
                // The corners run so that the first two edges, crossed, point to +y like the
                // normal; the box and cylinder faces keep the same winding.
                Quad(*mpSet, Vector3(-x / 2, 0, z / 2), Vector3(x / 2, 0, z / 2), Vector3(x / 2, 0, -z / 2),
                     Vector3(-x / 2, 0, -z / 2), Vector3(0, 1, 0));
            } else if (word == "cylinder") {
                mShapeStart = mpSet->vertices.size();
                float radius, height;
                int sides;
                if (!(words >> radius >> height >> sides) || !(radius > 0 && height > 0) || sides < 3 || sides > 64)
                    return Fail("cylinder RADIUS HEIGHT N, sizes above 0 and 3 to 64 sides");
                Cylinder(*mpSet, radius, height, sides);
            } else if (word == "vertex") {
                Vertex v;
                if (!(words >> v.position.x >> v.position.y >> v.position.z >> v.normal.x >> v.normal.y >>
                      v.normal.z >> v.uv.x >> v.uv.y))
                    return Fail("vertex X Y Z NX NY NZ U V");
                mpSet->vertices.push_back(v);
                Skin(mpSet->vertices.size() - 1);
            } else if (word == "triangle") {
                uint32_t a, b, c;
                if (!(words >> a >> b >> c))
                    return Fail("triangle A B C");
                // Checked against the vertices read so far, so a triangle must come after its
                // vertices. Shapes count as well: after one box in the set, the next "vertex" line
                // is number 24.
                for (uint32_t i : {a, b, c})
                    if (i >= mpSet->vertices.size())
                        return Fail("vertex " + std::to_string(i) + " is not one of the set's " +
                                    std::to_string(mpSet->vertices.size()));
                mpSet->indices.insert(mpSet->indices.end(), {a, b, c});
            } else {
                return Fail("unknown word \"" + word + "\"");
            }
            // Shapes append many vertices at once and get their weights here; a "vertex" line has
            // done so itself. For other words mShapeStart is left from an earlier shape, hence the
            // test of the word.
            if (mpSet != nullptr && (word == "box" || word == "plane" || word == "cylinder"))
                for (size_t i = mShapeStart; i < mpSet->vertices.size(); ++i)
                    Skin(i);
            std::string rest;
            // Words that read their line to its end (bones, weights, set) leave the stream failed,
            // so this finds something just for those that take a fixed number of values.
            if (words >> rest)
                return Fail("\"" + rest + "\" left over");
        }
        return true;
    }

    const std::string& Error() const { return mError; }

private:
    // weights JOINT W ...: checked against the mesh's palette.
    bool ParseWeights(std::istringstream& words, const MeshDescription& mesh)
    {
        if (mesh.bones.empty())
            return Fail("weights before the mesh's bones");
        Vertex skin;
        skin.weights[0] = 0;
        size_t count = 0;
        float sum = 0;
        for (std::string joint; words >> joint;) {
            float weight = 0;
            // Written as a negated "above 0" so that a value which compares false with everything
            // is refused as well.
            if (!(words >> weight) || !(weight > 0))
                return Fail("weights JOINT W ..., weights above 0");
            const auto at = std::find(mesh.bones.begin(), mesh.bones.end(), joint);
            if (at == mesh.bones.end())
                return Fail("\"" + joint + "\" is not one of the mesh's bones");
            // Has to come before the two stores below: a fifth bone would write past the end of
            // both arrays.
            if (count == kMaxVertexBones)
                return Fail("at most " + std::to_string(kMaxVertexBones) + " bones a vertex");
            // The place in the palette, at most 17 as the palette holds no more than 18 joints, so
            // it fits a byte.
            skin.bones[count] = uint8_t(at - mesh.bones.begin());
            skin.weights[count] = weight;
            sum += weight;
            ++count;
        }
        // The tolerance allows for rounded decimals: three weights of 0.33333 add up to 0.99999
        // and pass, three of 0.333 add up to 0.999 and are refused.
        if (count == 0 || std::fabs(sum - 1.0f) > 1e-4f)
            return Fail("weights JOINT W ..., adding up to 1");
        // Replaced once the whole line has passed; vertices already in the set keep the weights
        // they were given.
        mSkin = skin;
        return true;
    }

    // The current bones and weights onto a vertex of the current set.
    void Skin(size_t vertex)
    {
        // Touches nothing but bones and weights, and needs a current set. In a mesh without bones
        // mSkin still has its defaults, and Build leaves both out.
        Vertex& v = mpSet->vertices[vertex];
        std::copy(std::begin(mSkin.bones), std::end(mSkin.bones), v.bones);
        std::copy(std::begin(mSkin.weights), std::end(mSkin.weights), v.weights);
    }

    // Pairs may come in any order, and a key given twice keeps its last value. A value cannot hold
    // a space, because pairs are split at white space.
    bool ParseMaterial(std::istringstream& words, SetDescription& set)
    {
        std::string pair;
        while (words >> pair) {
            // Split at the first "=", so a value may contain more of them.
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
                return Fail("KEY=VALUE expected, not \"" + pair + "\"");
            const std::string key = pair.substr(0, equals), value = pair.substr(equals + 1);
            std::istringstream number(value);
            number.imbue(std::locale::classic());
            if (key == "texture") {
                if (std::filesystem::path(value).extension() != ".d3dtx")
                    return Fail("a texture is named NAME.d3dtx");
                set.texture = value;
            } else if (key == "alpha") {
                if (!(number >> set.alpha) || set.alpha < 0 || set.alpha > 9)
                    return Fail("alpha is a blend mode from 0 to 9");
            } else if (key == "lighting") {
                set.lighting = value;
            } else if (key == "double_sided") {
                if (value != "0" && value != "1")
                    return Fail("double_sided is 0 or 1");
                set.doubleSided = value == "1";
            } else if (key == "glow") {
                if (!(number >> set.glow))
                    return Fail("glow is a number");
            } else {
                return Fail("unknown material key \"" + key + "\"");
            }
        }
        return true;
    }

    // Four corners in order, two triangles.
    static void Quad(SetDescription& set, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                     const Vector3& normal)
    {
        // The set may hold vertices already, so the six indices count from here. The two triangles
        // share the diagonal from a to c: with first at 4 they are 4 5 6 and 4 6 7.
        const uint32_t first = uint32_t(set.vertices.size());
        set.vertices.push_back({a, normal, Vector2(0, 0)});
        set.vertices.push_back({b, normal, Vector2(1, 0)});
        set.vertices.push_back({c, normal, Vector2(1, 1)});
        set.vertices.push_back({d, normal, Vector2(0, 1)});
        set.indices.insert(set.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }

    static void Box(SetDescription& set, float sx, float sy, float sz)
    {
        // Half sizes, as the box reaches equally far to both sides of the origin. Each face is a
        // Quad with four corners of its own, because a corner has a different normal on each of
        // its three faces: 24 vertices and 36 indices in all.
        const float x = sx / 2, y = sy / 2, z = sz / 2;
        Quad(set, {-x, y, -z}, {x, y, -z}, {x, -y, -z}, {-x, -y, -z}, {0, 0, -1});
        Quad(set, {x, y, z}, {-x, y, z}, {-x, -y, z}, {x, -y, z}, {0, 0, 1});
        Quad(set, {x, y, -z}, {x, y, z}, {x, -y, z}, {x, -y, -z}, {1, 0, 0});
        Quad(set, {-x, y, z}, {-x, y, -z}, {-x, -y, -z}, {-x, -y, z}, {-1, 0, 0});
        Quad(set, {-x, y, z}, {x, y, z}, {x, y, -z}, {-x, y, -z}, {0, 1, 0});
        Quad(set, {-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}, {0, -1, 0});
    }

    static void Cylinder(SetDescription& set, float radius, float height, int sides)
    {
        // The angle of one side, for a mantle of separate quads and two fans as caps. With 8 sides
        // that makes 32 vertices for the mantle and 10 for each cap, 52 together, and 96 indices.
        const float step = 6.2831853f / float(sides);
        for (int i = 0; i < sides; ++i) {
            const float a0 = step * float(i), a1 = step * float(i + 1);
            // The unit directions of the side's two edges serve as normals and, times the radius,
            // as positions. Neighbouring sides have the same normal at their common edge, which
            // makes the shading round.
            const Vector3 n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
            const uint32_t first = uint32_t(set.vertices.size());
            // The texture goes once around. The last side ends at u = 1 where the first begins at
            // 0, so those two edges cannot share vertices.
            const float u0 = float(i) / float(sides), u1 = float(i + 1) / float(sides);
            set.vertices.push_back({n0 * radius + Vector3(0, height, 0), n0, Vector2(u0, 0)});
            set.vertices.push_back({n1 * radius + Vector3(0, height, 0), n1, Vector2(u1, 0)});
            set.vertices.push_back({n1 * radius, n1, Vector2(u1, 1)});
            set.vertices.push_back({n0 * radius, n0, Vector2(u0, 1)});
            set.indices.insert(set.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
        for (const float y : {height, 0.0f}) {
            // The height is above 0, as Parse has checked, so y > 0 tells the top cap from the
            // bottom one.
            const Vector3 normal(0, y > 0 ? 1.0f : -1.0f, 0);
            const uint32_t centre = uint32_t(set.vertices.size());
            set.vertices.push_back({Vector3(0, y, 0), normal, Vector2(0.5f, 0.5f)});
            // One more rim vertex than there are sides: the last repeats the first, so the fan can
            // take b = a + 1 without wrapping. The modulo gives it exactly the first one's angle,
            // which closes the rim without a gap.
            for (int i = 0; i <= sides; ++i) {
                const float a = step * float(i % sides);
                set.vertices.push_back({Vector3(std::cos(a) * radius, y, std::sin(a) * radius), normal,
                                        Vector2(0.5f + std::cos(a) / 2, 0.5f + std::sin(a) / 2)});
            }
            for (int i = 0; i < sides; ++i) {
                const uint32_t a = centre + 1 + uint32_t(i), b = a + 1;
                // Seen from one direction, both rims run the same way round, so the top needs the
                // opposite order for each cap to face outwards.
                if (y > 0)
                    set.indices.insert(set.indices.end(), {centre, b, a});
                else
                    set.indices.insert(set.indices.end(), {centre, a, b});
            }
        }
    }

    int mLine = 0;
    // Points into the sets of the last mesh; null from a "mesh" line until its first "set".
    SetDescription* mpSet = nullptr;
    Vertex mSkin;
    size_t mShapeStart = 0;
    std::string mError;
};

// The sphere sits at the centre of the box and reaches to the farthest vertex, which need not be
// the smallest sphere possible. An empty range leaves both as constructed.
void Bounds(const std::vector<Vertex>& vertices, size_t first, size_t count, BoundingBox& box, Sphere& sphere)
{
    box = BoundingBox();
    sphere = Sphere();
    if (count == 0)
        return;
    // Starts from a real vertex, as starting from the constructed box could stretch the result to
    // a point the mesh does not have.
    box.mMin = box.mMax = vertices[first].position;
    for (size_t i = first; i < first + count; ++i) {
        const Vector3& p = vertices[i].position;
        box.mMin = Vector3(std::min(box.mMin.x, p.x), std::min(box.mMin.y, p.y), std::min(box.mMin.z, p.z));
        box.mMax = Vector3(std::max(box.mMax.x, p.x), std::max(box.mMax.y, p.y), std::max(box.mMax.z, p.z));
    }
    sphere.mCenter = box.GetCenter();
    for (size_t i = first; i < first + count; ++i)
        sphere.mRadius = std::max(sphere.mRadius, Vector3::Distance(sphere.mCenter, vertices[i].position));
}

// One attribute of every vertex into a new buffer that declares it.
template <class Get>
Z4VertexBuffer* Attribute(int32_t count, int32_t role, int32_t slot, int32_t floats, Get get)
{
    auto* buffer = new Z4VertexBuffer();
    // The second argument is the bytes of one vertex, four for each float: 12 for a position, 8
    // for texture coordinates.
    buffer->Create(count, floats * 4, role, 0);
    buffer->SetComponent(slot, 0, uint32_t(floats), Z4VertexComponent::eVTypeFloat);
    std::vector<float> values;
    // The callback must append exactly as many values as floats says for each vertex, because
    // SetAll is given a pointer and no length.
    for (int32_t i = 0; i < count; ++i)
        get(i, values);
    if (buffer->Lock(false)) {
        buffer->SetAll(values.data());
        buffer->Unlock();
    }
    return buffer;
}

// Joins the sets into one vertex list and one index list, each TriangleSet describing its stretch
// of both, and then fills the mesh's buffers from them. On false the mesh is partly filled and
// should be dropped.
bool Build(const MeshDescription& description, D3DMesh& mesh, std::string& error)
{
    mesh.mName = std::filesystem::path(description.file).stem().string().c_str();
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::map<std::string, int32_t> textures;
    for (const SetDescription& given : description.sets) {
        // Triangles can name existing vertices only, so a set that passes has at least one vertex
        // and the "- 1" for the last index below cannot go under zero.
        if (given.indices.empty()) {
            error = description.file + ": a set without triangles";
            return false;
        }
        // Where this set's vertices begin in the mesh. After a box, a plane has base 24, vertices
        // 24 to 27 with the last included, start index 36 and 2 primitives, and its indices 0 1 2
        // 0 2 3 become 24 25 26 24 26 27.
        const uint32_t base = uint32_t(vertices.size());
        D3DMesh::TriangleSet set;
        set.mMinVertIndex = int32_t(base);
        set.mMaxVertIndex = int32_t(base + given.vertices.size() - 1);
        set.mStartIndex = int32_t(indices.size());
        set.mNumPrimitives = int32_t(given.indices.size() / 3);
        set.mNumTotalIndices = int32_t(given.indices.size());
        set.mLightingGroup = Symbol(given.lighting.c_str());
        set.mAlphaMode = given.alpha;
        set.mbDoubleSided = given.doubleSided;
        set.mGlowIntensity = given.glow;
        // The one palette added further down gets place 0; without bones the set keeps its
        // constructed value.
        if (!description.bones.empty())
            set.mBonePaletteIndex = 0;
        vertices.insert(vertices.end(), given.vertices.begin(), given.vertices.end());
        for (uint32_t i : given.indices)
            indices.push_back(base + i);
        Bounds(vertices, base, given.vertices.size(), set.mBoundingBox, set.mBoundingSphere);
        if (!given.texture.empty()) {
            // Sets that name the same texture share one entry. The size is read before the entry
            // is added, so it is the place a new texture will take; for a known name emplace
            // ignores it and returns the place stored earlier.
            auto [at, added] = textures.emplace(given.texture, int32_t(mesh.mDiffuseTextures.GetSize()));
            if (added) {
                D3DMesh::Texture texture;
                texture.mName = Handle<Z4Texture>(String(given.texture.c_str()));
                texture.mbHasNonLightmap = true;
                mesh.mDiffuseTextures.Add(texture);
            }
            set.mDiffuseTextureIndex = at->second;
            set.mhDiffuseMap = mesh.mDiffuseTextures[at->second].mName;
        }
        mesh.mTriangleSets.Add(set);
    }
    // Reached without vertices just when the mesh has no sets at all, as a set without triangles
    // has already failed.
    if (vertices.empty()) {
        error = description.file + ": a mesh without triangles";
        return false;
    }
    // The highest index is then 65534, which fits the 16-bit index buffer; the count also fits the
    // int32_t used below.
    if (vertices.size() > 65535) {
        error = description.file + ": more than 65535 vertices";
        return false;
    }
    Bounds(vertices, 0, vertices.size(), mesh.mBoundingBox, mesh.mBoundingSphere);
    // Each texture's bounds are those of the sets that use it.
    for (int32_t t = 0; t < mesh.mDiffuseTextures.GetSize(); ++t) {
        // Gathers the vertices of all sets with this texture, since they need not lie next to each
        // other in the mesh's list.
        std::vector<Vertex> used;
        for (const SetDescription& given : description.sets)
            if (given.texture == mesh.mDiffuseTextures[t].mName.GetObjectName().c_str())
                used.insert(used.end(), given.vertices.begin(), given.vertices.end());
        Bounds(used, 0, used.size(), mesh.mDiffuseTextures[t].mBoundingBox, mesh.mDiffuseTextures[t].mBoundingSphere);
    }

    const int32_t count = int32_t(vertices.size());
    auto* index = new Z4IndexBuffer();
    index->Create(int32_t(indices.size()), Z4IndexBuffer::kFormat16, 0);
    if (index->Lock()) {
        for (size_t i = 0; i < indices.size(); ++i)
            index->SetIndex(int32_t(i), int32_t(indices[i]));
        index->Unlock();
    }
    mesh.SetIndexBuffer(index);
    // The numbers after the count are role, slot and floats. Role and slot do not run in step:
    // normals have 2 and 2, texture coordinates 3 and 1.
    mesh.SetBuffer(D3DMesh::eBufferPosition, Attribute(count, 1, 0, 3, [&](int32_t i, std::vector<float>& out) {
                       const Vector3& p = vertices[size_t(i)].position;
                       out.insert(out.end(), {p.x, p.y, p.z});
                   }));
    mesh.SetBuffer(D3DMesh::eBufferNormal, Attribute(count, 2, 2, 3, [&](int32_t i, std::vector<float>& out) {
                       // A description may give normals of any length: 0 2 0 is stored as 0 1 0.
                       Vector3 n = vertices[size_t(i)].normal;
                       n.Normalize();
                       out.insert(out.end(), {n.x, n.y, n.z});
                   }));
    mesh.SetBuffer(D3DMesh::eBufferTexCoord0, Attribute(count, 3, 1, 2, [&](int32_t i, std::vector<float>& out) {
                       const Vector2& uv = vertices[size_t(i)].uv;
                       out.insert(out.end(), {uv.x, uv.y});
                   }));
    if (!description.bones.empty()) {
        // One palette of the named joints; the skeleton a figure is drawn
        // with gives their places.
        DCArray<D3DMesh::PaletteEntry> palette;
        // Must keep the order of the bones line, as the index bytes of the vertices are places in
        // that list.
        for (const std::string& joint : description.bones) {
            D3DMesh::PaletteEntry entry;
            entry.mBoneName = Symbol(joint.c_str());
            palette.Add(entry);
        }
        mesh.mBonePalettes.Add(palette);
        mesh.mbDeformable = true;
        mesh.SetBuffer(D3DMesh::eBufferBlendWeight,
                       Attribute(count, 4, 3, 3, [&](int32_t i, std::vector<float>& out) {
                           const float* w = vertices[size_t(i)].weights;
                           // Weights of 0.4, 0.3, 0.2 and 0.1 are stored as the first three; the
                           // last follows as 1 - 0.9. This is why ParseWeights insists on a sum of
                           // 1.
                           out.insert(out.end(), {w[0], w[1], w[2]});
                       }));
        // Four bytes a vertex, the palette indices in order.
        auto* bones = new Z4VertexBuffer();
        bones->Create(count, 4, 5, 0);
        bones->SetComponent(4, 0, 4, Z4VertexComponent::eVTypeU8);
        std::vector<uint8_t> bytes;
        // Unused slots go in as index 0, which is harmless with their weight of 0, and keep every
        // vertex at four bytes.
        for (const Vertex& v : vertices)
            bytes.insert(bytes.end(), std::begin(v.bones), std::end(v.bones));
        if (bones->Lock(false)) {
            bones->SetAll(bytes.data());
            bones->Unlock();
        }
        mesh.SetBuffer(D3DMesh::eBufferBlendIndex, bones);
    }
    mesh.mFlags.Set(D3DMesh::kFlagIndexSection);
    return true;
}

// Vertex and index data are held by device buffers: a recording device,
// which draws nothing, keeps them.
bool MakeDevice()
{
    auto control = std::make_shared<Gfx::RecordingControl>();
    // Installed before Initialize so that the device comes up on the recording driver. The lambda
    // holds its own share of the control, which therefore outlives this function.
    Gfx::SetDriverOverride(
        [control] { return std::unique_ptr<Gfx::Driver>(std::make_unique<Gfx::RecordingDriver>(control)); });
    RenderDevice::mbWindowed = true;
    return RenderDevice::Initialize(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: meshmake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "meshmake: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<MeshDescription> meshes;
    Parser parser;
    // The whole description is read before the engine is set up, so a fault in the text ends the
    // run early.
    if (!parser.Parse(in, meshes)) {
        std::fprintf(stderr, "meshmake: %s: %s\n", argv[1], parser.Error().c_str());
        return 1;
    }
    Meta::RegisterMetaTypes();
    Z4SamplerStateBlock::InitLayout();
    // Declared before the list of built meshes and so destroyed after it, on the early returns
    // too.
    ObjCacheMgr cache;
    if (!MakeDevice()) {
        std::fprintf(stderr, "meshmake: no recording device\n");
        return 1;
    }
    // Every mesh is built before any is written: a fault writes nothing.
    std::vector<std::unique_ptr<D3DMesh>> built;
    for (const MeshDescription& description : meshes) {
        auto mesh = std::make_unique<D3DMesh>();
        std::string error;
        if (!Build(description, *mesh, error)) {
            std::fprintf(stderr, "meshmake: %s\n", error.c_str());
            return 1;
        }
        // One mesh for each description in the same order; the writing loop relies on this to pair
        // built[i] with meshes[i].
        built.push_back(std::move(mesh));
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    // The error code keeps this call from throwing and is not examined; a folder that could not be
    // made shows when a mesh is written.
    std::filesystem::create_directories(folder, made);
    for (size_t i = 0; i < built.size(); ++i) {
        const std::string path = (folder / meshes[i].file).string();
        std::string error;
        // A failure here ends the run, and meshes written before it stay in the folder.
        if (!ResourceFile::Write(built[i].get(), MetaClassDescriptionStore<D3DMesh>::Get(), path, error)) {
            std::fprintf(stderr, "meshmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("meshmake: %s written (%d vertices, %d sets)\n", path.c_str(), built[i]->GetVertexCount(),
                    built[i]->mTriangleSets.GetSize());
    }
    // The meshes hold buffers of the device, so they have to go before it is shut down.
    built.clear();
    RenderDevice::Shutdown();
    return 0;
}
