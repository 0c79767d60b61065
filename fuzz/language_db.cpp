// A project language database ("landb") read from the input, then searched:
// every line by id with aliases followed (chains allowed, so loops are met),
// its text, prefix and length under the database's tag.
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
    return 0;
}
