// wboxmake: writes walk-box resources ("wbox") from a readable description,
// the same bytes every time. Used for the demo game's walkable floors.
//
//   wboxmake DESCRIPTION OUTPUT-FOLDER
//
// The description is a list of lines; "#" starts a comment.
//
//   wbox NAME.wbox     starts a walk-box resource, written as OUTPUT-FOLDER/NAME.wbox
//   vertex X Y Z       one vertex, numbered from 0 within its resource
//   tri A B C          a triangle of three of its vertices, counter-clockwise
//                      seen from above (its normal points up)
//   quad A B C D       two triangles, (A B C) and (D C B)
//
// The walk boxes are prepared (normals, neighbours, corner offsets) before
// they are written. A description with a fault writes nothing.
#include "ResourceFile.h"

#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "scene/WalkBoxesDescriptions.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Description {
    std::string file;
    std::vector<Vector3> vertices;
    std::vector<std::vector<int>> faces;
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
        } else {
            return Fail("unknown word \"" + word + "\"");
        }
        std::string extra;
        if (words >> extra)
            return Fail("unexpected \"" + extra + "\"");
        return true;
    }

    int mLine = 0;
    std::string mError;
};

bool Build(const Description& d, WalkBoxes& boxes, std::string& error)
{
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wboxmake DESCRIPTION OUTPUT-FOLDER\n");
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
            std::fprintf(stderr, "wboxmake: %s\n", error.c_str());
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
    return 0;
}
