// The text objects' dialog sources: the text of a classic dialog resource's
// named text, or of a dialog graph's text node, with its markup removed. The
// dialog libraries sit above the scene library, so the shell connects them.
#include "GameApp/GameEngine.h"

#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgNode.h"
#include "lang/DlgLineText.h"
#include "lang/LanguageDatabase.h"
#include "scene/RenderObject_Text.h"

namespace {

bool DialogResourceText(const HandleBase& resource, const String& name, String& text)
{
    auto* dialogs = static_cast<DialogResource*>(resource.GetHandleObjectPointer());
    DialogText* found = dialogs != nullptr ? dialogs->GetText(name) : nullptr;
    if (found == nullptr)
        return false;
    text = found->GetLangResProxy().GetText();
    StripTextMarkup(text);
    return true;
}

bool GraphNodeText(const HandleBase& graph, const String& node, String& text)
{
    auto* dlg = static_cast<Dlg*>(graph.GetHandleObjectPointer());
    auto* found = dlg != nullptr ? dynamic_cast<DlgNodeText*>(dlg->FindNodeByName(Symbol(node))) : nullptr;
    if (found == nullptr)
        return false;
    text = found->mLangResProxy.GetText(true);
    DlgStripTextMarkup(text);
    return true;
}

} // namespace

void GameEngine::ConnectText()
{
    TextDialogSources& sources = TextDialogSources::Get();
    sources.mpDialogResourceHandleType = MetaClassDescriptionStore<Handle<DialogResource>>::Get();
    sources.mpDialogResourceText = &DialogResourceText;
    sources.mpDlgNodeText = &GraphNodeText;
}
