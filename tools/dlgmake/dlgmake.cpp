// dlgmake: writes classic dialog resources ("dlg") from a readable
// description, the same bytes every time. Used for the demo game's dialogs.
//
//   dlgmake DESCRIPTION OUTPUT-FOLDER
//
// The description is a list of lines; "#" starts a comment. Words are
// separated by blanks; a NAME or TEXT is the rest of the line.
//
//   resource NAME.dlg     starts a resource, written as OUTPUT-FOLDER/NAME.dlg
//   dialog NAME           a dialog; its first branch, START, becomes current
//   branch NAME           a further branch of the current dialog
//   item NAME             a regular item of the current branch
//   enter NAME            an enter item of the current branch
//   exit NAME             an exit item of the current branch
//   solo NAME             a solo item of the resource
//   exchange [CHORE]      an exchange of the current item, with its chore
//   line ID               a line of the current exchange: its language-resource id
//   text ID NAME          a text of the resource with its language-resource id
//   link NAME             the branch the current item (or exchange) jumps to
//   ends branch|dialog    the current item (or exchange), once played, ends its
//                         branch or the whole dialog (its exit value, 1 or 2)
//
// Every element gets the next UID, from 1, in the order of the description.
// A description with a fault writes nothing.
#include "ResourceFile.h"

#include "anim/ChoreDescriptions.h"
#include "dialog/GameLogic.h"
#include "dialog/classic/DialogDescriptions.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Built {
    std::string file;
    std::unique_ptr<DialogResource> resource;
};

class Builder {
public:
    bool Line(const std::string& keyword, const std::string& rest, std::vector<Built>& out)
    {
        const String name(rest.c_str());
        if (keyword == "resource") {
            if (rest.size() < 5 || rest.substr(rest.size() - 4) != ".dlg")
                return Fail("a resource is named NAME.dlg");
            out.push_back({rest, std::make_unique<DialogResource>()});
            mpRes = out.back().resource.get();
            mpRes->mName = name;
            mpDialog = nullptr;
            mpBranch = nullptr;
            mpItem = nullptr;
            mpExchange = nullptr;
            return true;
        }
        if (mpRes == nullptr)
            return Fail("no resource started");
        if (keyword == "dialog") {
            mpDialog = mpRes->NewDialog();
            mpDialog->mName = name;
            Number(mpDialog);
            mpBranch = mpDialog->GetStartBranch();
            Number(mpBranch);
            mpItem = nullptr;
            mpExchange = nullptr;
            return true;
        }
        if (keyword == "branch") {
            if (mpDialog == nullptr)
                return Fail("a branch needs a dialog");
            mpBranch = mpDialog->AddBranch();
            mpBranch->mName = name;
            Number(mpBranch);
            mpItem = nullptr;
            mpExchange = nullptr;
            return true;
        }
        if (keyword == "item" || keyword == "enter" || keyword == "exit") {
            if (mpBranch == nullptr)
                return Fail("an item needs a branch");
            const DialogBranch::ListKind kind = keyword == "item"    ? DialogBranch::eItems
                                                : keyword == "enter" ? DialogBranch::eEnterItems
                                                                     : DialogBranch::eExitItems;
            mpItem = mpBranch->AddListItem(kind);
            mpItem->mName = name;
            Number(mpItem);
            mpExchange = nullptr;
            return true;
        }
        if (keyword == "solo") {
            mpItem = mpRes->NewSoloItem();
            mpItem->mName = name;
            Number(mpItem);
            mpBranch = nullptr;
            mpExchange = nullptr;
            return true;
        }
        if (keyword == "exchange") {
            if (mpItem == nullptr)
                return Fail("an exchange needs an item");
            mpExchange = mpItem->AddExchange();
            Number(mpExchange);
            if (!rest.empty())
                mpExchange->mhChore = Handle<Chore>(name);
            return true;
        }
        if (keyword == "line") {
            if (mpExchange == nullptr)
                return Fail("a line needs an exchange");
            int id = 0;
            if (!Integer(rest, id))
                return Fail("a line is a language-resource id");
            DialogLine* line = mpExchange->AddLine();
            line->mLangResProxy.mLangID = id;
            Number(line);
            return true;
        }
        if (keyword == "text") {
            std::istringstream words(rest);
            std::string idText;
            words >> idText;
            std::string textName;
            std::getline(words >> std::ws, textName);
            int id = 0;
            if (!Integer(idText, id) || textName.empty())
                return Fail("a text is an id and a name");
            DialogText* text = mpRes->NewText();
            text->mName = String(textName.c_str());
            text->mLangResProxy.mLangID = id;
            Number(text);
            return true;
        }
        if (keyword == "link") {
            if (mpExchange != nullptr)
                mpExchange->mBranchLink = name;
            else if (mpItem != nullptr)
                mpItem->mBranchLink = name;
            else
                return Fail("a link needs an item or an exchange");
            return true;
        }
        if (keyword == "ends") {
            if (rest != "branch" && rest != "dialog")
                return Fail("ends is followed by branch or dialog");
            const int value = rest == "branch" ? 1 : 2;
            if (mpExchange != nullptr)
                mpExchange->mExitTrigger = value;
            else if (mpItem != nullptr)
                mpItem->mExitTrigger = value;
            else
                return Fail("ends needs an item or an exchange");
            return true;
        }
        return Fail("unknown keyword " + keyword);
    }

    const std::string& Error() const { return mError; }

private:
    bool Fail(const std::string& error)
    {
        mError = error;
        return false;
    }

    static bool Integer(const std::string& text, int& out)
    {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || end == nullptr || *end != '\0' || value < 0 || value > 0x7FFFFFFF)
            return false;
        out = static_cast<int>(value);
        return true;
    }

    // UIDs in description order, and the parent links that follow from them.
    void Number(DialogBase* element)
    {
        element->mUID = ++mNextUID;
        if (mpDialog != nullptr)
            mpDialog->PropagateParentUID();
        if (mpItem != nullptr)
            mpItem->PropagateParentUID();
    }

    DialogResource* mpRes = nullptr;
    DialogDialog* mpDialog = nullptr;
    DialogBranch* mpBranch = nullptr;
    DialogItem* mpItem = nullptr;
    DialogExchange* mpExchange = nullptr;
    uint32_t mNextUID = 0;
    std::string mError;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dlgmake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "dlgmake: cannot open %s\n", argv[1]);
        return 1;
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
    // Every resource is built before any is written: a fault writes nothing.
    std::vector<Built> built;
    Builder builder;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (const size_t hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        std::istringstream words(text);
        std::string keyword;
        if (!(words >> keyword))
            continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
            rest.pop_back();
        if (!builder.Line(keyword, rest, built)) {
            std::fprintf(stderr, "dlgmake: %s: line %d: %s\n", argv[1], number, builder.Error().c_str());
            return 1;
        }
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    int status = 0;
    for (Built& resource : built) {
        const std::string path = (folder / resource.file).string();
        std::string error;
        if (!ResourceFile::Write(resource.resource.get(), MetaClassDescriptionStore<DialogResource>::Get(), path,
                                 error)) {
            std::fprintf(stderr, "dlgmake: %s\n", error.c_str());
            status = 1;
            break;
        }
        std::printf("dlgmake: %s written (%zu dialogs, %zu items, %zu lines)\n", path.c_str(),
                    resource.resource->mResDialogs.size(), resource.resource->mResItems.size(),
                    resource.resource->mResLines.size());
    }
    built.clear();
    GameLogic::ReleaseRuntimeGameLogicProps();
    PropertySet::UpdateAll();
    return status;
}
