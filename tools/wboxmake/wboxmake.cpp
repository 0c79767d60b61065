// wboxmake: writes walk-box resources ("wbox") from a readable description,
// the same bytes every time. Used for the demo game's walkable floors.
//
//   wboxmake DESCRIPTION OUTPUT-FOLDER [PLACES.lua]
//
// The description is a list of lines; "#" starts a comment. A resource is
// either listed vertices and triangles:
//
//   wbox NAME.wbox     starts a walk-box resource, written as OUTPUT-FOLDER/NAME.wbox
//   vertex X Y Z       one vertex, numbered from 0 within its resource
//   tri A B C          a triangle of three of its vertices, counter-clockwise
//                      seen from above (its normal points up)
//   quad A B C D       two triangles, (A B C) and (D C B)
//
// or shapes on level ground at height 0, of which the tool makes the
// triangles: the ground less the holes and the things' cut-outs.
//
//   ground SHAPE       walkable ground (several may overlap)
//   hole SHAPE         ground cut out
//   thing NAME X Z     a thing standing at (X, Z): its cut-outs and spots
//                      follow, relative to that place
//   cut SHAPE          a cut-out of the thing
//   spot NAME DX DZ    a named place beside the thing (where a figure stands
//                      to use it)
//
// A SHAPE is "rect X0 X1 Z0 Z1" or "polygon X Z X Z X Z ..." (its corners in
// order). With PLACES.lua the tool also writes the things' places and spots
// as a Lua table, WalkBoxThings["NAME.wbox"].NAME = {x =, z =, SPOT = {x =,
// z =}}, for the game's scripts.
//
// Each thing stands on the ground, outside the others' cut-outs, and each
// spot on the walk boxes, clear of their edges; cut-outs may overlap.
//
// The walk boxes are prepared (normals, neighbours, corner offsets) before
// they are written. A description with a fault writes nothing.
#include "ResourceFile.h"
#include "Shapes.h"

#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "scene/WalkBoxesDescriptions.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Spot {
    std::string name;
    double x = 0, z = 0;
    int line = 0;
};

struct Thing {
    std::string name;
    double x = 0, z = 0;
    std::vector<Spot> spots;
    int line = 0;
};

// Whose cut-out a hole is ("" for a hole of the ground itself), and the
// line that describes it.
struct HoleSource {
    std::string thing;
    int line = 0;
};

struct Description {
    std::string file;
    std::vector<Vector3> vertices;
    std::vector<std::vector<int>> faces;
    // Outlines on the ground (x, z corners), walkable or cut out.
    std::vector<Shapes::Outline> grounds;
    std::vector<Shapes::Outline> holes;
    std::vector<HoleSource> holeSources;
    std::vector<Thing> things;
};

class Parser {
public:
    bool Parse(std::istream& in, std::vector<Description>& out)
    {
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const size_t comment = line.find('#');
            if (comment != std::string::npos)
                line.resize(comment);
            std::istringstream words(line);
            std::string word;
            if (!(words >> word))
                continue;
            mLine = number;
            if (!ParseLine(word, words, out))
                return false;
        }
        if (out.empty())
            return Fail("no walk boxes described");
        return true;
    }
    const std::string& Error() const { return mError; }

private:
    bool Fail(const std::string& text)
    {
        mError = mLine > 0 ? "line " + std::to_string(mLine) + ": " + text : text;
        return false;
    }

    bool ParseLine(const std::string& word, std::istringstream& words, std::vector<Description>& out)
    {
        if (word == "wbox") {
            Description d;
            if (!(words >> d.file) || d.file.find('/') != std::string::npos ||
                d.file.size() < 6 || d.file.substr(d.file.size() - 5) != ".wbox")
                return Fail("wbox needs a file name ending in .wbox");
            out.push_back(d);
        } else if (out.empty()) {
            return Fail("\"" + word + "\" before the first wbox");
        } else if (word == "vertex") {
            Vector3 v;
            if (!(words >> v.x >> v.y >> v.z))
                return Fail("vertex needs X Y Z");
            out.back().vertices.push_back(v);
            if (Mixed(out.back()))
                return Fail("a wbox is listed vertices or shapes, not both");
        } else if (word == "ground" || word == "hole" || word == "cut") {
            Shapes::Outline outline;
            std::string error;
            if (!Shapes::Read(words, outline, error))
                return Fail(word + ": " + error);
            Description& d = out.back();
            if (word == "cut") {
                if (d.things.empty())
                    return Fail("a cut-out needs a thing");
                for (Shapes::Point& p : outline) {
                    p.x += d.things.back().x;
                    p.z += d.things.back().z;
                }
            }
            if (word == "ground") {
                d.grounds.push_back(outline);
            } else {
                d.holes.push_back(outline);
                d.holeSources.push_back({word == "cut" ? d.things.back().name : "", mLine});
            }
            return Mixed(d) ? Fail("a wbox is listed vertices or shapes, not both") : true;
        } else if (word == "thing" || word == "spot") {
            Description& d = out.back();
            std::string name;
            double x = 0, z = 0;
            if (!(words >> name >> x >> z) || !Shapes::IsName(name))
                return Fail(word + " needs a NAME (letters, digits, _) and X Z");
            if (word == "thing") {
                for (const Thing& other : d.things)
                    if (other.name == name)
                        return Fail("a second thing " + name);
                d.things.push_back({name, x, z, {}, mLine});
            } else {
                if (d.things.empty())
                    return Fail("a spot needs a thing");
                Thing& thing = d.things.back();
                for (const Spot& other : thing.spots)
                    if (other.name == name)
                        return Fail("a second spot " + name + " of " + thing.name);
                if (name == "x" || name == "z")
                    return Fail("a spot is not named x or z");
                thing.spots.push_back({name, thing.x + x, thing.z + z, mLine});
            }
        } else if (word == "tri" || word == "quad") {
            const size_t count = word == "tri" ? 3 : 4;
            std::vector<int> face(count);
            for (int& index : face)
                if (!(words >> index))
                    return Fail(word + " needs " + std::to_string(count) + " vertex numbers");
            const int have = int(out.back().vertices.size());
            for (int index : face)
                if (index < 0 || index >= have)
                    return Fail("vertex " + std::to_string(index) + " is not one of the " + std::to_string(have));
            out.back().faces.push_back(face);
            if (Mixed(out.back()))
                return Fail("a wbox is listed vertices or shapes, not both");
        } else {
            return Fail("unknown word \"" + word + "\"");
        }
        std::string extra;
        if (words >> extra)
            return Fail("unexpected \"" + extra + "\"");
        return true;
    }

    static bool Mixed(const Description& d)
    {
        const bool listed = !d.vertices.empty() || !d.faces.empty();
        return listed && (!d.grounds.empty() || !d.holes.empty() || !d.things.empty());
    }

    int mLine = 0;
    std::string mError;
};

// Numbers as the shortest text that reads back the same, in the "C" locale.
std::string Number(double value)
{
    for (int digits = 1; digits <= 17; ++digits) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::setprecision(digits) << value;
        std::istringstream back(out.str());
        back.imbue(std::locale::classic());
        double read = 0;
        if (back >> read && read == value)
            return out.str() == "-0" ? "0" : out.str();
    }
    return "0";
}

// Why a place is not where the figure can stand, "" when it is: on a ground,
// clear of its sides (the ground's edge) and of every hole and cut-out but
// those of the thing named `own`.
std::string Misplaced(const Description& d, Shapes::Point place, const std::string& own)
{
    using Shapes::Where;
    bool onGround = false, onEdge = false;
    for (const Shapes::Outline& ground : d.grounds) {
        const Where where = Shapes::Locate(ground, place);
        onGround = onGround || where == Where::Inside;
        onEdge = onEdge || where == Where::Edge;
    }
    if (onEdge)
        return "is on the ground's edge";
    if (!onGround)
        return "is off the ground";
    for (size_t i = 0; i < d.holes.size(); ++i) {
        const HoleSource& source = d.holeSources[i];
        if (!own.empty() && source.thing == own)
            continue;
        const Where where = Shapes::Locate(d.holes[i], place);
        if (where == Where::Outside)
            continue;
        const std::string hole = source.thing.empty() ? "the hole of line " + std::to_string(source.line)
                                                      : source.thing + "'s cut-out (line " +
                                                            std::to_string(source.line) + ")";
        return (where == Where::Edge ? "is on the edge of " : "is inside ") + hole;
    }
    return "";
}

// Each thing stands on the ground, not in another's cut-out, and each spot
// on the walk boxes, not on their edge, where the figure would stand
// against a thing or in it. Cut-outs may overlap: together they close a gap
// too narrow to walk.
bool CheckPlaces(const Description& d, std::string& error)
{
    auto at = [](double x, double z) { return " (" + Number(x) + ", " + Number(z) + ") "; };
    for (const Thing& thing : d.things) {
        if (const std::string why = Misplaced(d, {thing.x, thing.z}, thing.name); !why.empty()) {
            error = "line " + std::to_string(thing.line) + ": thing " + thing.name + at(thing.x, thing.z) + why;
            return false;
        }
    }
    for (const Thing& thing : d.things) {
        for (const Spot& spot : thing.spots) {
            if (const std::string why = Misplaced(d, {spot.x, spot.z}, ""); !why.empty()) {
                error = "line " + std::to_string(spot.line) + ": spot " + spot.name + " of " + thing.name +
                        at(spot.x, spot.z) + why;
                return false;
            }
        }
    }
    return true;
}

bool Build(const Description& given, WalkBoxes& boxes, std::string& error)
{
    Description d = given;
    if (!d.grounds.empty() || !d.holes.empty() || !d.things.empty()) {
        if (d.grounds.empty()) {
            error = d.file + ": shapes without a ground";
            return false;
        }
        const Shapes::Triangulation made = Shapes::Triangulate(d.grounds, d.holes);
        if (made.triangles.empty()) {
            error = d.file + ": no ground is left walkable";
            return false;
        }
        if (!CheckPlaces(d, error))
            return false;
        for (const Shapes::Point& p : made.points)
            d.vertices.push_back(Vector3(float(p.x), 0.0f, float(p.z)));
        for (const std::array<int, 3>& t : made.triangles)
            d.faces.push_back({t[0], t[1], t[2]});
    }
    boxes.mName = d.file.c_str();
    for (const Vector3& v : d.vertices) {
        WalkBoxes::Vert vert;
        vert.mPos = v;
        boxes.mVerts.Add(vert);
    }
    auto add = [&boxes](int a, int b, int c) {
        WalkBoxes::Tri tri;
        tri.mVerts[0] = a;
        tri.mVerts[1] = b;
        tri.mVerts[2] = c;
        boxes.mTris.Add(tri);
    };
    for (const std::vector<int>& face : d.faces) {
        add(face[0], face[1], face[2]);
        if (face.size() == 4)
            add(face[3], face[2], face[1]);
    }
    boxes.Prepare();
    for (int i = 0; i < boxes.mTris.GetSize(); ++i) {
        const WalkBoxes::Tri& t = boxes.mTris[i];
        if (t.mFlags.Has(WalkBoxes::eTriFlagBad)) {
            error = d.file + ": triangle " + std::to_string(i) + " has no area";
            return false;
        }
        if (boxes.mNormals[t.mNormal].y <= 0.0f) {
            error = d.file + ": triangle " + std::to_string(i) + " does not face up";
            return false;
        }
    }
    return true;
}

std::string PlacesScript(const std::vector<Description>& descriptions, const std::string& source)
{
    std::ostringstream out;
    out << "-- The places of the walk boxes' things and their spots, written by\n"
        << "-- tools/wboxmake from " << source << ".\n"
        << "WalkBoxThings = {\n";
    auto place = [](double x, double z) { return "x = " + Number(x) + ", z = " + Number(z); };
    for (const Description& d : descriptions) {
        if (d.things.empty())
            continue;
        out << "    [\"";
        for (char c : d.file)
            out << (c == '"' || c == '\\' ? "\\" : "") << c;
        out << "\"] = {\n";
        for (const Thing& thing : d.things) {
            out << "        " << thing.name << " = {" << place(thing.x, thing.z);
            for (const Spot& spot : thing.spots)
                out << ", " << spot.name << " = {" << place(spot.x, spot.z) << "}";
            out << "},\n";
        }
        out << "    },\n";
    }
    out << "}\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: wboxmake DESCRIPTION OUTPUT-FOLDER [PLACES.lua]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "wboxmake: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<Description> descriptions;
    Parser parser;
    if (!parser.Parse(in, descriptions)) {
        std::fprintf(stderr, "wboxmake: %s: %s\n", argv[1], parser.Error().c_str());
        return 1;
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    // Everything is built before anything is written: a fault writes nothing.
    std::vector<std::unique_ptr<WalkBoxes>> built;
    for (const Description& d : descriptions) {
        auto boxes = std::make_unique<WalkBoxes>();
        std::string error;
        if (!Build(d, *boxes, error)) {
            std::fprintf(stderr, "wboxmake: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
        built.push_back(std::move(boxes));
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (size_t i = 0; i < built.size(); ++i) {
        const std::string path = (folder / descriptions[i].file).string();
        std::string error;
        if (!ResourceFile::Write(built[i].get(), MetaClassDescriptionStore<WalkBoxes>::Get(), path, error)) {
            std::fprintf(stderr, "wboxmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("wboxmake: %s written (%d triangles)\n", path.c_str(), built[i]->mTris.GetSize());
    }
    if (argc == 4) {
        std::string error;
        const std::string source = std::filesystem::path(argv[1]).filename().string();
        const std::string places = PlacesScript(descriptions, source);
        if (!ResourceFile::WriteBytes(argv[3], places.data(), places.size(), error)) {
            std::fprintf(stderr, "wboxmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("wboxmake: %s written\n", argv[3]);
    }
    return 0;
}
