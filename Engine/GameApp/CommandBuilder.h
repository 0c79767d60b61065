// Engine commands: a command text names a command kind and gives its
// arguments ("LoadScript scripts/intro.lua"). Start-up registers one builder
// per kind in a global list; the engine routine hands a command text to
// ParseCommandLine, which makes the named command, executes it and copies
// out its result strings. Shutdown deletes the builders. The list has no
// lock: it is used on the thread of the engine routine only.
#pragma once

#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/String.h"

#include <cstdint>

class GameEngineCommand {
public:
    GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;
    virtual ~GameEngineCommand() = default;

    virtual bool Execute(const DCArray<String>& arguments) = 0;

    // Two words no command kind uses.
    int32_t mReserved0 = 0;
    int32_t mReserved1 = 0;
    // Asks for the engine routine on a thread of its own; no kind does.
    bool mbOwnThread = false;
    DCArray<String> mResults;
};

// Runs the engine routine as for a normal start.
class Cmd_GameEngineRun : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// Restarts the script host with the named script instead of the boot script,
// then runs the engine routine.
class Cmd_LoadScript : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// Selects the language database through the script function
// LanguageSetDatabase; the script's results are discarded.
class Cmd_SetLanguageDatabase : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

class CommandBuilder : public ListNode<CommandBuilder> {
public:
    explicit CommandBuilder(const String& name) : mName(name) {}
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;
    virtual ~CommandBuilder() = default;

    virtual String GetName() const { return mName; }
    // A new command of the builder's kind; the caller deletes it.
    virtual GameEngineCommand* Create() const = 0;

    // The builders of "Run", "LoadScript" and "SetLanguageDatabase", in that
    // order, appended to the list.
    static void RegisterAll();
    static void DeleteAll();
    static LinkedList<CommandBuilder>& GetList();
    // Letter case matters; null when no builder has the name.
    static CommandBuilder* Find(const String& name);

    // Executes the command the text names and leaves its result strings in
    // results. False for a null or empty text or a failed command; a name
    // without a builder is no error.
    static bool ParseCommandLine(const char* text, DCArray<String>& results);
    // Whether the command the text names (its first blank-separated word)
    // asks for a thread of its own. False for a null text.
    static bool ShouldRunOnOwnThread(const char* text);

    // Fills the command entries of EngineHooks (register, release, parse,
    // own thread).
    static void InstallEngineHooks();

    // How a command runs a script text at once; the script host sets it, as
    // the shell cannot call the script host itself. Null: nothing runs.
    using ScriptCommandRunner = void (*)(const String& text);
    static void SetScriptCommandRunner(ScriptCommandRunner runner);

private:
    String mName;
};

template <class T>
class CommandBuilder_Typed : public CommandBuilder {
public:
    using CommandBuilder::CommandBuilder;
    GameEngineCommand* Create() const override { return new T(); }
};
