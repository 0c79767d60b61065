// A project language database ("landb") read from the input, then searched:
// every line by id with aliases followed (chains allowed, so loops are met),
// its text, prefix and length under the database's tag. The same bytes are
// also read as a game language database ("langdb"), every record's text
// stripped of its comments, and as the lookup map of lines to dialog graphs
// ("llm"), every id it names searched for. The game database's records are
// also found by file name, measured and counted.
#include "FuzzSupport.h"

#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"
#include "meta/MetaStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.landb");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            LanguageDB db;
            Meta::PerformOperation(&db, MetaClassDescriptionStore<LanguageDB>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
            LanguageDB::sbAllowEndlessAliasChain = (size & 1) != 0;
            LocalizeInfo& tag = db.ResolveLocalizeInfo();
            for (auto& [id, line] : db.mLanguageResources) {
                LanguageDB* owner = nullptr;
                if (LanguageRes* found = LanguageDB::FindLanguageRes(id, &owner, true)) {
                    found->GetText(tag, false);
                    found->GetPrefix(tag, true);
                    found->GetLength(tag);
                    found->GetAnimation();
                }
                db.FindResByName(line.GetResourceName());
            }
            String text;
            tag.ToString(db.mRegistry, text, ',');
        }
    }
    delete file;

    file = Fuzz::MemoryFile(data, size, "fuzz.langdb");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            LanguageDatabase game;
            Meta::PerformOperation(&game, MetaClassDescriptionStore<LanguageDatabase>::Get(), nullptr,
                                   eMetaOpSerialize, &in);
            in.Close();
            for (auto& [id, record] : game.mLanguageResources) {
                String text = game.GetResource(id) != nullptr ? record.mText : String();
                StripTextMarkup(text);
                game.FindResourceByFileName(record.mhVoiceData.GetObjectName());
                game.FindResourceByFileName(record.GetResourceName());
                record.GetLength();
            }
            game.GetTotalTextLength(nullptr, (size & 2) != 0);
        }
    }
    delete file;

    file = Fuzz::MemoryFile(data, size, "LanguageLookup.llm");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            LanguageLookupMap map;
            Meta::PerformOperation(&map, MetaClassDescriptionStore<LanguageLookupMap>::Get(), nullptr,
                                   eMetaOpSerialize, &in);
            in.Close();
            for (const LanguageLookupMap::DlgIDSet& set : map.mIDSets) {
                map.FindDlg(set.mIDRange.min);
                for (ULong32 id : set.mAdditionalIDs)
                    map.FindDlg(id);
            }
        }
    }
    delete file;
    return 0;
}
