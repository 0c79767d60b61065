// langmake: writes language databases from a readable description, the same
// bytes every time: game language databases ("langdb", records by id) and
// project language databases ("landb", lines by project, database and
// index). Used for the demo game's words and spoken lines.
//
//   langmake DESCRIPTION OUTPUT-FOLDER
//   langmake --voices DESCRIPTION
//
// The second form writes nothing: it prints each voiced line's voice file,
// its database's language and its text less the director's comments ("[...]"
// and "{...}"), "|" between them, one line each; tools/make-demo-voices.sh
// speaks them.
//
// The description is a list of lines; "#" starts a comment, so no text holds
// one.
//
//   langdb PATH.langdb [language=NAME]
//                      starts a game language database, written as
//                      OUTPUT-FOLDER/PATH.langdb (PATH may name folders
//                      below it); language: the language its voices speak,
//                      one of the engine's (english, german, french, ...)
//   landb PATH.landb id=N project=N tag=N [language=NAME]
//                      starts a project language database: its id (1 to
//                      511), its project (1 to 2047) and the localization
//                      tag of its texts (LocalizeInfo's word); its next
//                      free index is one above its highest line's
//   record ID [KEY=VALUE ...] [voiced]
//                      a record of the game database started last (ID from
//                      1, each once)
//   line INDEX [KEY=VALUE ...] [voiced]
//                      a line of the project database started last: its id
//                      is the project's, the database's and the index
//                      (1 to 4095) packed
//   text TEXT          the text of the record or line started last, the
//                      rest of the line
//
// Keys of records and lines: prefix (the speaker, whose agent its lip sync
// nods), voice (its voice file, NAME.vox) and anim (its lip sync,
// NAME.anm); voiced marks a line spoken from its voice file.
//
// Every record and line needs its text. A description with a fault writes
// nothing.
#include "DescriptionReader.h"
#include "ResourceFile.h"

#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LocalizeInfo.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A whole number from low to high, in decimal.
bool ReadNumber(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// KEY=VALUE into its two parts; a word without "=" is all key.
void Split(const std::string& word, std::string& key, std::string& value)
{
    const size_t equals = word.find('=');
    key = word.substr(0, equals);
    value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
}

// What a record and a line have in common.
struct Entry {
    long id = 0;
    std::string prefix;
    std::string voice;
    std::string anim;
    bool voiced = false;
    bool hasText = false;
    std::string text;
    int line = 0;
};

struct Database {
    std::string file;
    bool project = false;
    std::string language;
    long id = 0;
    long projectID = 0;
    long tag = 0;
    std::vector<Entry> entries;
};

class Parser : public DescriptionReader::LineParser<Parser> {
    friend class DescriptionReader::LineParser<Parser>;

public:
    std::vector<Database> mDatabases;

    // A fault the description shows only once read whole.
    std::string Check() const
    {
        for (const Database& db : mDatabases) {
            if (db.entries.empty())
                return db.file + " has no " + (db.project ? "line" : "record");
            for (const Entry& entry : db.entries) {
                if (!entry.hasText)
                    return "line " + std::to_string(entry.line) + ": " + (db.project ? "line " : "record ") +
                           std::to_string(entry.id) + " of " + db.file + " has no text";
            }
        }
        return std::string();
    }

private:
    bool Line(const std::string& keyword, std::istringstream& in)
    {
        if (keyword == "text") {
            if (mpEntry == nullptr)
                return Fail("a text before any record or line");
            if (mpEntry->hasText)
                return Fail("a second text of " + std::to_string(mpEntry->id));
            std::string rest;
            std::getline(in >> std::ws, rest);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
                rest.pop_back();
            if (rest.empty())
                return Fail("text TEXT");
            mpEntry->text = rest;
            mpEntry->hasText = true;
            return true;
        }
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        if (keyword == "langdb" || keyword == "landb")
            return Start(keyword, words);
        if (keyword == "record" || keyword == "line")
            return Add(keyword, words);
        return Fail("not a statement: " + keyword);
    }

    bool Start(const std::string& keyword, const std::vector<std::string>& words)
    {
        const bool project = keyword == "landb";
        const std::string usage =
            project ? "landb PATH.landb id=N project=N tag=N [language=NAME]" : "langdb PATH.langdb [language=NAME]";
        if (words.empty() || !EndsWith(words[0], project ? ".landb" : ".langdb"))
            return Fail(usage);
        // Inside the output folder: no root, no step up.
        const std::filesystem::path path(words[0]);
        if (path.is_absolute() || words[0].find('\\') != std::string::npos)
            return Fail(words[0] + " is not a path inside the output folder");
        for (const std::filesystem::path& part : path) {
            if (part == ".." || part == ".")
                return Fail(words[0] + " is not a path inside the output folder");
        }
        for (const Database& db : mDatabases) {
            if (db.file == words[0])
                return Fail(words[0] + " is described twice");
        }
        Database db;
        db.file = words[0];
        db.project = project;
        bool id = false, projectID = false, tag = false;
        for (size_t i = 1; i < words.size(); ++i) {
            std::string key, value;
            Split(words[i], key, value);
            if (key == "language") {
                // A name the engine's languages know: a misspelt one would
                // speak no voice.
                if (LocalizeInfo::GetLanguageIndex(String(value.c_str())) <= 0)
                    return Fail("language=" + value + " is not one of the engine's languages (english, german, "
                                "french, ...)");
                db.language = value;
            } else if (project && key == "id" && ReadNumber(value, 1, 511, db.id)) {
                id = true;
            } else if (project && key == "project" && ReadNumber(value, 1, 2047, db.projectID)) {
                projectID = true;
            } else if (project && key == "tag" && ReadNumber(value, 0, 0xFFFFFFFFL, db.tag)) {
                tag = true;
            } else {
                return Fail(usage + ", not " + words[i]);
            }
        }
        if (project && !(id && projectID && tag))
            return Fail(usage);
        mDatabases.push_back(db);
        mpEntry = nullptr;
        return true;
    }

    bool Add(const std::string& keyword, const std::vector<std::string>& words)
    {
        if (mDatabases.empty())
            return Fail(keyword + " before any database");
        Database& db = mDatabases.back();
        const bool line = keyword == "line";
        if (line != db.project)
            return Fail(std::string("a ") + (line ? "line belongs to a project database (landb)"
                                                  : "record belongs to a game database (langdb)"));
        const std::string usage =
            keyword + (line ? " INDEX" : " ID") + " [prefix=NAME] [voice=NAME.vox] [anim=NAME.anm] [voiced]";
        Entry entry;
        entry.line = LineNumber();
        if (words.empty() || !ReadNumber(words[0], 1, line ? 4095 : 0x7FFFFFFFL, entry.id))
            return Fail(usage);
        for (const Entry& other : db.entries) {
            if (other.id == entry.id)
                return Fail(keyword + " " + words[0] + " is described twice in " + db.file);
        }
        for (size_t i = 1; i < words.size(); ++i) {
            std::string key, value;
            Split(words[i], key, value);
            if (words[i] == "voiced")
                entry.voiced = true;
            else if (key == "prefix" && !value.empty())
                entry.prefix = value;
            else if (key == "voice" && EndsWith(value, ".vox") && value.find_first_of("/\\|") == std::string::npos)
                entry.voice = value;
            else if (key == "anim" && EndsWith(value, ".anm") && value.find_first_of("/\\") == std::string::npos)
                entry.anim = value;
            else
                return Fail(usage + ", not " + words[i]);
        }
        if (entry.voiced && entry.voice.empty())
            return Fail(keyword + " " + words[0] + " is voiced without a voice file");
        if (entry.voiced && db.language.empty())
            return Fail(keyword + " " + words[0] + " is voiced, and " + db.file + " has no language");
        db.entries.push_back(entry);
        mpEntry = &db.entries.back();
        return true;
    }

    Entry* mpEntry = nullptr;
};

void Fill(const Entry& entry, LanguageResource& record)
{
    record.mId = static_cast<int32_t>(entry.id);
    record.mPrefix = String(entry.prefix.c_str());
    record.mText = String(entry.text.c_str());
    if (!entry.anim.empty())
        record.mhAnimation = Handle<Animation>(String(entry.anim.c_str()));
    if (!entry.voice.empty())
        record.mhVoiceData = Handle<SoundData>(String(entry.voice.c_str()));
    record.mFlags.mFlags = entry.voiced ? uint32_t(LanguageRes::eIsVoiced) : 0u;
}

uint32_t LineID(const Database& db, const Entry& entry)
{
    return MakeLanguageResID(static_cast<uint32_t>(db.projectID), static_cast<uint32_t>(db.id),
                             static_cast<uint32_t>(entry.id));
}

void Fill(const Database& db, const Entry& entry, LanguageRes& line)
{
    line.mID = LineID(db, entry);
    if (!entry.anim.empty())
        line.mhAnimation = Handle<Animation>(String(entry.anim.c_str()));
    if (!entry.voice.empty())
        line.mhVoiceData = Handle<SoundData>(String(entry.voice.c_str()));
    line.mFlags.mFlags = entry.voiced ? uint32_t(LanguageRes::eIsVoiced) : 0u;
    LanguageResLocal local;
    local.mPrefix = String(entry.prefix.c_str());
    local.mText = String(entry.text.c_str());
    local.mLocalInfo.SetFlags(static_cast<uint32_t>(db.tag));
    line.mLocalData.Add(local);
}

bool WriteDatabase(const Database& db, const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / db.file;
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (!db.project) {
        LanguageDatabase game;
        for (const Entry& entry : db.entries)
            Fill(entry, game.mLanguageResources[static_cast<int>(entry.id)]);
        return ResourceFile::Write(&game, MetaClassDescriptionStore<LanguageDatabase>::Get(), path.string(), error);
    }
    LanguageDB project;
    project.miUniqueID = static_cast<int32_t>(db.id);
    project.mProjectID = static_cast<int32_t>(db.projectID);
    long highest = 0;
    for (const Entry& entry : db.entries) {
        Fill(db, entry, project.mLanguageResources[ULong32(LineID(db, entry))]);
        highest = std::max(highest, entry.id);
    }
    project.miNextUniqueID = static_cast<int32_t>(highest + 1);
    return ResourceFile::Write(&project, MetaClassDescriptionStore<LanguageDB>::Get(), path.string(), error);
}

} // namespace

int main(int argc, char** argv)
{
    const bool voices = argc == 3 && std::strcmp(argv[1], "--voices") == 0;
    if (argc != 3) {
        std::fprintf(stderr, "usage: langmake DESCRIPTION OUTPUT-FOLDER\n       langmake --voices DESCRIPTION\n");
        return 2;
    }
    const char* description = voices ? argv[2] : argv[1];
    std::ifstream in(description);
    if (!in.is_open()) {
        std::fprintf(stderr, "langmake: cannot open %s\n", description);
        return 1;
    }
    Parser parser;
    std::string fault;
    if (!parser.Parse(in))
        fault = parser.Error();
    else if (parser.mDatabases.empty())
        fault = "no database described";
    else
        fault = parser.Check();
    if (!fault.empty()) {
        std::fprintf(stderr, "langmake: %s: %s\n", description, fault.c_str());
        return 1;
    }
    if (voices) {
        for (const Database& db : parser.mDatabases) {
            for (const Entry& entry : db.entries) {
                if (!entry.voiced)
                    continue;
                String spoken(entry.text.c_str());
                StripTextMarkup(spoken);
                std::printf("%s|%s|%s\n", entry.voice.c_str(), db.language.c_str(), spoken.c_str());
            }
        }
        return 0;
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    const std::filesystem::path folder(argv[2]);
    for (const Database& db : parser.mDatabases) {
        std::string error;
        if (!WriteDatabase(db, folder, error)) {
            std::fprintf(stderr, "langmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("langmake: %s written (%s)\n", (folder / db.file).string().c_str(),
                    DescriptionReader::Count(db.entries.size(), db.project ? "line" : "record").c_str());
    }
    return 0;
}
