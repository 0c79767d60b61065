// The dictionary module over word files written here byte by byte: which
// records become words, exact matching, and the longest (then leftmost) word
// hidden in a text.
#include "ScriptTestSupport.h"

#include "script/WordDictionary.h"
#include "support/ScratchFolder.h"

#include <string>

namespace {

using ScriptTest::ScriptStateFixture;

// A word file: the 4-byte header, then {length byte, bytes} per record.
std::string WordFile(std::initializer_list<std::string> records)
{
    std::string bytes("\x01\x02\x03\x04", 4);
    for (const std::string& record : records) {
        bytes.push_back(static_cast<char>(record.size()));
        bytes += record;
    }
    return bytes;
}

class ScriptDictionaryFunctions : public ScriptStateFixture {
protected:
    void Load(const std::string& bytes)
    {
        mFolder.Write("words.dic", bytes);
        Run("DictionaryLoad('" + mFolder.Path("words.dic") + "')");
    }
    std::string Find(const std::string& text, int minimum)
    {
        return Eval("DictionaryMatchSubString('" + text + "', " + std::to_string(minimum) + ")");
    }

    TestSupport::ScratchFolder mFolder{"dictionary_test"};
};

TEST_F(ScriptDictionaryFunctions, OnlyRecordsOfThreeToSixBytesBecomeWords)
{
    Load(WordFile({"CAT", "DOGS", "ELEPHANT", "AB", "owl", std::string("EM\0U", 4), "LONGER"}));
    struct Case {
        const char* mWord;
        const char* mValue;
    } cases[] = {
        {"CAT", "true"},   {"cat", "false"},  {"DOGS", "true"}, {"ELEPHANT", "false"}, {"AB", "false"},
        // Stored upper-cased; matched exactly as given.
        {"OWL", "true"},   {"owl", "false"},
        // A record's word ends at its first zero byte.
        {"EM", "true"},    {"LONGER", "true"}, {"", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("DictionaryMatch('") + c.mWord + "')"), c.mValue) << c.mWord;
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(ScriptDictionaryFunctions, TheLongestWordWinsThenTheLeftmost)
{
    Load(WordFile({"CAT", "DOG", "DOGS", "DOG S"}));
    struct Case {
        const char* mText;
        int mMinimum;
        const char* mFound;
    } cases[] = {
        {"the dogs", 3, "DOGS"},
        {"catdogs", 3, "DOGS"},
        // CATS is no word and 3 is below the minimum.
        {"cats", 4, "nil"},
        // The whole text is tried whatever the minimum.
        {"cat", 4, "CAT"},
        {"dogcat", 3, "DOG"},
        {"", 3, "nil"},
        {"", 0, "nil"},
        // A candidate may hold a blank but not start with one.
        {"a dog sat", 3, "DOG S"},
        {" cat", 3, "CAT"},
        {"xyz", 0, "nil"},
        {"xyzcat", -5, "CAT"},
        {"catalogue of dogs and more text than six letters", 3, "DOGS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.mText, c.mMinimum), c.mFound) << '"' << c.mText << "\" " << c.mMinimum;
}

TEST_F(ScriptDictionaryFunctions, ALoadReplacesTheListAndAMissingFileEmptiesIt)
{
    Load(WordFile({"CAT"}));
    Load(WordFile({"DOG"}));
    EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "false");
    EXPECT_EQ(Eval("DictionaryMatch('DOG')"), "true");
    Run("DictionaryLoad('" + mFolder.Path("missing.dic") + "')");
    EXPECT_EQ(Eval("DictionaryMatch('DOG')"), "false");
    EXPECT_EQ(Find("dog", 3), "nil");
    EXPECT_TRUE(capture.Texts().empty());
}

// Long records (length bytes of 128 and above) are skipped whole.
TEST_F(ScriptDictionaryFunctions, LongRecordsAreSkipped)
{
    Load(WordFile({std::string(200, 'Z'), "CAT", std::string(255, '\xff'), "OWL", ""}));
    EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "true");
    EXPECT_EQ(Eval("DictionaryMatch('OWL')"), "true");
    EXPECT_TRUE(capture.Texts().empty());
}

// A file that ends inside its header or a record is refused whole, named on
// the console: the words before the damage are not kept either, and the list
// the load replaces is gone.
TEST_F(ScriptDictionaryFunctions, ADamagedFileLoadsNoWord)
{
    // 4 + 15 * 256 + 253 bytes: the words fill more than the first 4096-byte
    // block, so the damage lies in a later one.
    std::string manyWords = WordFile({});
    for (int i = 0; i < 15; ++i)
        manyWords += WordFile({std::string(255, 'Q')}).substr(4);
    manyWords += WordFile({std::string(248, 'Q'), "CAT", "DOGS"}).substr(4);
    const std::string words = WordFile({"CAT", "DOGS"});
    const struct Case {
        const char* mName;
        std::string mBytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", "\x01\x02\x03"},
        {"cut in a word", words + "\x05" "BE"},
        {"cut after a length byte", words + "\x03"},
        {"a long record past the end", words + "\xc8" + std::string(100, 'Z')},
        {"cut in a long record", WordFile({"CAT", "DOGS", std::string(255, 'Z')}).substr(0, 4 + 4 + 5 + 200)},
        {"cut after the first block", manyWords + "\x04" "OW"},
    };
    for (const Case& c : cases) {
        Load(WordFile({"EEL"}));
        capture.Clear();
        Load(c.mBytes);
        EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "false") << c.mName;
        EXPECT_EQ(Eval("DictionaryMatch('DOGS')"), "false") << c.mName;
        EXPECT_EQ(Eval("DictionaryMatch('EEL')"), "false") << c.mName;
        EXPECT_EQ(Find("catdogs eel", 3), "nil") << c.mName;
        EXPECT_EQ(capture.Count("DictionaryLoad: \"" + mFolder.Path("words.dic") + "\" is damaged"), 1) << c.mName;
        EXPECT_EQ(capture.Texts().size(), 1u) << c.mName;
    }
    // The bytes before each cut, whole, load.
    capture.Clear();
    Load(manyWords);
    EXPECT_EQ(Eval("DictionaryMatch('DOGS')"), "true");
    EXPECT_TRUE(capture.Texts().empty());
}

// The fuzzed entry point: the same rule over bytes in memory.
TEST(WordDictionary, DamagedBytesAddNothing)
{
    WordDictionary dictionary;
    dictionary.Reset();
    EXPECT_FALSE(dictionary.AddWords(reinterpret_cast<const uint8_t*>("\0\0\0\0\3CAT\4DO"), 11));
    EXPECT_FALSE(dictionary.Match(String("CAT")));
    EXPECT_TRUE(dictionary.AddWords(reinterpret_cast<const uint8_t*>("\0\0\0\0\3CAT\4DOGS"), 13));
    EXPECT_TRUE(dictionary.Match(String("CAT")));
    EXPECT_TRUE(dictionary.Match(String("DOGS")));
}

TEST_F(ScriptDictionaryFunctions, ARelativeNameIsTakenInTheWorkingFolder)
{
    mFolder.Write("local.dic", WordFile({"EEL"}));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(mFolder.Root());
    Run("DictionaryLoad('local.dic')");
    std::filesystem::current_path(before);
    EXPECT_EQ(Eval("DictionaryMatch('EEL')"), "true");
}

TEST(WordDictionary, BeforeAnyLoadNothingMatches)
{
    WordDictionary dictionary;
    EXPECT_FALSE(dictionary.IsLoaded());
    EXPECT_FALSE(dictionary.Match(String("CAT")));
    EXPECT_TRUE(dictionary.FindWord(String("cat"), 3).empty());
    dictionary.AddRecord("CAT", 3);
    EXPECT_FALSE(dictionary.Match(String("CAT")));
}

// The file is read in blocks of 4096 bytes: a record may straddle a block's
// end, with its length byte or its text on either side.
TEST_F(ScriptDictionaryFunctions, RecordsAcrossTheFilesBlocksAreRead)
{
    for (size_t filler : {size_t(247), size_t(248), size_t(249), size_t(250)}) {
        // 4 + 15 * 256 = 3844 bytes, then a filler record, then the words.
        std::string bytes = WordFile({});
        for (int i = 0; i < 15; ++i)
            bytes += WordFile({std::string(255, 'Q')}).substr(4);
        bytes += WordFile({std::string(filler, 'Q'), "CAT", "DOGS"}).substr(4);
        Load(bytes);
        EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "true") << filler;
        EXPECT_EQ(Eval("DictionaryMatch('DOGS')"), "true") << filler;
    }
}

} // namespace
