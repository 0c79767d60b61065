// stylemake: writes style guides ("style") from a readable description, the
// same bytes every time. Used for the demo game's actors.
//
//   stylemake DESCRIPTION OUTPUT-FOLDER
//
// The description is a list of lines; "#" starts a comment; a name with
// blanks is quoted.
//
//   style NAME.style            starts a style guide, written as
//                               OUTPUT-FOLDER/NAME.style
//   class NAME [instant]        a palette class (a mood) of the guide; the
//                               guide's first class is its default; instant:
//                               the class's idles change without a fade
//   alias NAME                  another name of the class started last
//   group NAME [KEY=VALUE ...]  a palette group of that class; its first group
//                               is the class's default. Keys: idle, talking,
//                               mumble, in, out (an animation NAME.anm or a
//                               chore NAME.chore: the idle, talking idle,
//                               mumble mouth and the transitions in and out),
//                               weight=F, transition=SECONDS (the group's own
//                               idle transition time)
//   palette NAME [group=NAME] [during=always|talking|listening]
//                               a palette of gestures of that class, in the
//                               named group (the class's default without one)
//   gesture NAME.anm|NAME.chore a resource of the palette started last
//
// A description with a fault writes nothing.
#include "DescriptionReader.h"
#include "ResourceFile.h"

#include "anim/StyleGuide.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"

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

struct Guide {
    std::string file;
    std::unique_ptr<StyleGuide> guide;
};

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An idle or gesture names an animation or a chore by its extension.
bool IsActingResource(const std::string& name)
{
    return EndsWith(name, ".anm") || EndsWith(name, ".chore");
}

bool ReadFloat(const std::string& text, float& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    char rest = 0;
    return bool(in >> value) && !(in >> rest) && value >= 0.0f;
}

class Parser : public DescriptionReader::LineParser<Parser> {
    friend class DescriptionReader::LineParser<Parser>;

public:
    std::vector<Guide> mGuides;

private:
    // The rest of the line as words, quoted ones holding blanks.
    static bool Words(std::istringstream& in, std::vector<std::string>& words)
    {
        std::string word;
        while (in >> std::ws && !in.eof()) {
            if (!(in >> std::quoted(word)))
                return false;
            words.push_back(word);
        }
        return true;
    }

    bool Line(const std::string& keyword, std::istringstream& in)
    {
        std::vector<std::string> words;
        if (!Words(in, words))
            return Fail("cannot read the words of " + keyword);
        if (keyword == "style")
            return Style(words);
        if (mGuides.empty())
            return Fail(keyword + " before any style");
        if (keyword == "class")
            return Class(words);
        if (mpClass == nullptr)
            return Fail(keyword + " before any class");
        if (keyword == "alias") {
            if (words.size() != 1 || words[0].empty())
                return Fail("alias NAME");
            mpClass->mAlternateNames.Add(String(words[0].c_str()));
            return true;
        }
        if (keyword == "group")
            return Group(words);
        if (keyword == "palette")
            return Palette(words);
        if (keyword == "gesture") {
            if (mpPalette == nullptr)
                return Fail("a gesture before any palette of the class");
            if (words.size() != 1 || !IsActingResource(words[0]))
                return Fail("gesture NAME.anm|NAME.chore");
            mpPalette->AddResource(String(words[0].c_str()));
            return true;
        }
        return Fail("not a statement: " + keyword);
    }

    bool Style(const std::vector<std::string>& words)
    {
        if (words.size() != 1 || !EndsWith(words[0], ".style") || words[0].find_first_of("/\\") != std::string::npos)
            return Fail("style NAME.style");
        for (const Guide& guide : mGuides) {
            if (guide.file == words[0])
                return Fail(words[0] + " is described twice");
        }
        mGuides.push_back({words[0], std::make_unique<StyleGuide>()});
        mpClass = nullptr;
        mpPalette = nullptr;
        return true;
    }

    bool Class(const std::vector<std::string>& words)
    {
        const bool instant = words.size() == 2 && words[1] == "instant";
        if ((words.size() != 1 && !instant) || words[0].empty())
            return Fail("class NAME [instant]");
        StyleGuide& guide = *mGuides.back().guide;
        if (guide.FindPaletteClass(String(words[0].c_str())) != nullptr)
            return Fail("a second class " + words[0]);
        mpClass = guide.AddPaletteClass(true);
        mpClass->mName = String(words[0].c_str());
        mpClass->mInstantChange = instant;
        mpPalette = nullptr;
        mGroups = 0;
        return true;
    }

    bool Group(const std::vector<std::string>& words)
    {
        if (words.empty() || words[0].empty())
            return Fail("group NAME [KEY=VALUE ...]");
        const String name(words[0].c_str());
        // The class comes with its default group, which the first one names.
        ActingPaletteGroup* group = nullptr;
        if (mGroups == 0) {
            group = mpClass->GetDefaultPaletteGroup();
            group->mName = name;
        } else {
            if (mpClass->FindPaletteGroupByName(name) != nullptr)
                return Fail("a second group " + words[0] + " in class " + std::string(mpClass->mName.c_str()));
            group = mpClass->AddPaletteGroup(name);
        }
        ++mGroups;
        for (size_t i = 1; i < words.size(); ++i) {
            const size_t equals = words[i].find('=');
            if (equals == std::string::npos)
                return Fail("KEY=VALUE expected, not " + words[i]);
            const std::string key = words[i].substr(0, equals);
            const std::string value = words[i].substr(equals + 1);
            AnimOrChore* idle = key == "idle"      ? &group->mIdle
                                : key == "talking" ? &group->mTalkingIdle
                                : key == "mumble"  ? &group->mMumbleMouth
                                : key == "in"      ? &group->mTransitionIn
                                : key == "out"     ? &group->mTransitionOut
                                                   : nullptr;
            if (idle != nullptr) {
                if (!IsActingResource(value))
                    return Fail(key + " names an animation (.anm) or a chore (.chore), not " + value);
                idle->SetFromString(String(value.c_str()));
            } else if (key == "weight") {
                if (!ReadFloat(value, group->mWeight))
                    return Fail("weight takes a number of 0 or more, not " + value);
            } else if (key == "transition") {
                if (!ReadFloat(value, group->mIdleTransitionTimeOverride))
                    return Fail("transition takes seconds, not " + value);
            } else {
                return Fail("a group takes no " + words[i]);
            }
        }
        return true;
    }

    bool Palette(const std::vector<std::string>& words)
    {
        if (words.empty() || words[0].empty())
            return Fail("palette NAME [group=NAME] [during=always|talking|listening]");
        ActingPalette* palette = mpClass->AddPalette();
        palette->mName = String(words[0].c_str());
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i].rfind("group=", 0) == 0) {
                const ActingPaletteGroup* group = mpClass->FindPaletteGroupByName(String(words[i].substr(6).c_str()));
                if (group == nullptr)
                    return Fail("no group " + words[i].substr(6) + " in class " + std::string(mpClass->mName.c_str()));
                palette->mGroupMembershipUID = group->miUniqueID;
            } else if (words[i] == "during=always") {
                palette->mActiveDuring.mVal = ActingPalette::EnumActiveDuring::always;
            } else if (words[i] == "during=talking") {
                palette->mActiveDuring.mVal = ActingPalette::EnumActiveDuring::talking;
            } else if (words[i] == "during=listening") {
                palette->mActiveDuring.mVal = ActingPalette::EnumActiveDuring::listening;
            } else {
                return Fail("a palette takes no " + words[i]);
            }
        }
        mpPalette = palette;
        return true;
    }

    ActingPaletteClass* mpClass = nullptr;
    ActingPalette* mpPalette = nullptr;
    int mGroups = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: stylemake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "stylemake: cannot open %s\n", argv[1]);
        return 1;
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    // Every guide is built before any is written.
    Parser parser;
    if (!parser.Parse(in)) {
        std::fprintf(stderr, "stylemake: %s: %s\n", argv[1], parser.Error().c_str());
        return 1;
    }
    for (const Guide& guide : parser.mGuides) {
        if (guide.guide->mPaletteClassPtrs.GetSize() == 0) {
            std::fprintf(stderr, "stylemake: %s: %s has no class\n", argv[1], guide.file.c_str());
            return 1;
        }
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (const Guide& guide : parser.mGuides) {
        const std::string path = (folder / guide.file).string();
        std::string error;
        if (!ResourceFile::Write(guide.guide.get(), MetaClassDescriptionStore<StyleGuide>::Get(), path, error)) {
            std::fprintf(stderr, "stylemake: %s\n", error.c_str());
            return 1;
        }
        std::printf("stylemake: %s written (%d classes)\n", path.c_str(), guide.guide->mPaletteClassPtrs.GetSize());
    }
    return 0;
}
