/*
 * Runs the engine commands that a command text can name. The text is split into tokens, the first
 * one picks a builder from the shared list, and the builder makes a short-lived command that gets
 * the remaining tokens. The engine routine reaches this code through the hook table, so the hooks
 * must be installed and the builders registered before a text can have an effect. Commands that
 * start the engine re-enter it with a null text, which keeps them from being parsed again.
 */
#include "GameApp/CommandBuilder.h"

#include "GameApp/CommandLineText.h"
#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "core/Console.h"

namespace {

CommandBuilder::ScriptCommandRunner sScriptCommandRunner = nullptr;

// The commands read their first argument; a command line without one is
// refused with a message rather than read past the arguments.
bool HasArgument(const DCArray<String>& arguments, const char* command, const char* what)
{
    if (arguments.GetSize() > 0)
        return true;
    ConsoleLog(0) << "Engine command \"" << command << "\" needs an argument: " << what << "\n";
    return false;
}

// The argument as the body of a double-quoted script string, so that quotes
// and backslashes in it (every '/' of the command line is a '\' by now) stay
// part of the name instead of ending the string or starting escapes.
String QuotedForScript(const String& text)
{
    // One pass over the characters, so the backslashes added here are not escaped again:
    // scripts\a"b becomes scripts\\a\"b.
    String out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

bool HookParseCommandLine(const char* text, DCArray<String>& results)
{
    return CommandBuilder::ParseCommandLine(text, results);
}

} // namespace

bool Cmd_GameEngineRun::Execute(const DCArray<String>& /*arguments*/)
{
    GameEngine::RunCommandLine(nullptr);
    return true;
}

bool Cmd_LoadScript::Execute(const DCArray<String>& arguments)
{
    if (!HasArgument(arguments, "LoadScript", "the script name"))
        return false;
    EngineHooks& hooks = EngineHooks::Get();
    // The request comes first because RunCommandLine returns only when the engine routine is over;
    // made afterwards, it would miss that run.
    if (hooks.mpRequestLoadScript != nullptr)
        hooks.mpRequestLoadScript(arguments[0], false);
    GameEngine::RunCommandLine(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(const DCArray<String>& arguments)
{
    if (!HasArgument(arguments, "SetLanguageDatabase", "the language database name"))
        return false;
    // Without a runner the command does nothing and still counts as executed.
    if (sScriptCommandRunner != nullptr)
        sScriptCommandRunner(String("LanguageSetDatabase(\"") + QuotedForScript(arguments[0]) + String("\")"));
    return true;
}

LinkedList<CommandBuilder>& CommandBuilder::GetList()
{
    static LinkedList<CommandBuilder> sList;
    return sList;
}

void CommandBuilder::RegisterAll()
{
    LinkedList<CommandBuilder>& list = GetList();
    list.Insert(nullptr, new CommandBuilder_Typed<Cmd_GameEngineRun>(String("Run")));
    list.Insert(nullptr, new CommandBuilder_Typed<Cmd_LoadScript>(String("LoadScript")));
    list.Insert(nullptr, new CommandBuilder_Typed<Cmd_SetLanguageDatabase>(String("SetLanguageDatabase")));
}

void CommandBuilder::DeleteAll()
{
    LinkedList<CommandBuilder>& list = GetList();
    // The head is read anew each time round, and a builder leaves the list before its deletion
    // because the list links are part of it.
    while (CommandBuilder* builder = list.GetHead()) {
        list.Remove(builder);
        delete builder;
    }
}

CommandBuilder* CommandBuilder::Find(const String& name)
{
    LinkedList<CommandBuilder>& list = GetList();
    for (CommandBuilder* builder = list.GetHead(); builder != nullptr; builder = list.GetNext(builder)) {
        if (builder->mName == name)
            return builder;
    }
    return nullptr;
}

bool CommandBuilder::ParseCommandLine(const char* text, DCArray<String>& results)
{
    results.ClearElements();
    if (text == nullptr || text[0] == '\0')
        return false;
    DCArray<String> tokens;
    Tokenize(String(text), tokens);
    for (String& token : tokens)
        token.ToBackslashes();
    // Text made only of separators yields no tokens and ends like an unknown name: true, with
    // results empty.
    CommandBuilder* builder = tokens.GetSize() > 0 ? Find(tokens[0]) : nullptr;
    if (builder == nullptr)
        return true;

    DCArray<String> arguments;
    for (int i = 1; i < tokens.GetSize(); ++i)
        arguments.Add(tokens[i]);
    GameEngineCommand* command = builder->Create();
    const bool result = command->Execute(arguments);
    // Copied before the deletion, since the array belongs to the command; a failed command hands
    // over its results too.
    results = command->mResults;
    delete command;
    return result;
}

bool CommandBuilder::ShouldRunOnOwnThread(const char* text)
{
    if (text == nullptr)
        return false;
    String name(text);
    const size_t blank = name.find(' ');
    if (blank != String::npos)
        name.erase(blank);
    CommandBuilder* builder = Find(name);
    if (builder == nullptr)
        return false;
    // The flag is a member of the command, so one is created just to read it and is deleted
    // without being executed.
    GameEngineCommand* command = builder->Create();
    const bool own = command->mbOwnThread;
    delete command;
    return own;
}

void CommandBuilder::InstallEngineHooks()
{
    EngineHooks& hooks = EngineHooks::Get();
    hooks.mpRegisterEngineCommands = &RegisterAll;
    hooks.mpReleaseEngineCommands = &DeleteAll;
    hooks.mpParseCommandLine = &HookParseCommandLine;
    hooks.mpShouldRunOnOwnThread = &ShouldRunOnOwnThread;
}

void CommandBuilder::SetScriptCommandRunner(ScriptCommandRunner runner)
{
    sScriptCommandRunner = runner;
}
