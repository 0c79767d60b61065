// The mail module: the script face of an in-game mail and contacts service.
// This platform has none, so every function checks the names it is given and
// answers with an empty result; nothing is sent, stored or deleted. Scripts
// written for platforms with mail run unchanged and see empty mailboxes.
#include "GameApp/GameEngine.h"
#include "launcher/QLWMail.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

// Clears the arguments first, so the script gets one value and none of its own arguments back. The
// other two Return helpers keep the same rule.
int ReturnBool(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Used for counts; the callers here pass 0.
int ReturnNumber(lua_State* L, double value)
{
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

// Answers an empty string and not nil, so a script can join or measure the result without a test.
int ReturnText(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

// Reads its first `count` arguments as numbers or strings, as the service
// would; the values change nothing here.
void ReadArguments(lua_State* L, int count)
{
    const int given = lua_gettop(L);
    // Bounded by both numbers: with a count of 4 and one argument given, index 1 alone is read.
    for (int i = 1; i <= count && i <= given; ++i) {
        // Numbers are picked out first because lua_tolstring would convert a number on the stack
        // into a string in place.
        if (lua_type(L, i) == LUA_TNUMBER)
            (void)lua_tonumber(L, i);
        else
            (void)lua_tolstring(L, i, nullptr);
    }
}

// Leaves its arguments on the stack and returns them as results; called without any it returns
// nothing.
int luaMailInit(lua_State* L)
{
    ScriptArguments::Begin(L);
    return lua_gettop(L);
}

// One body behind six script names, among them MailBeginSession and MailCanBeSent. False tells the
// script that the step did not happen.
int luaMailFalse(lua_State* L)
{
    ScriptArguments::Begin(L);
    ReadArguments(L, 2);
    return ReturnBool(L, false);
}

// Serves the calls that answer a number: emails sent, emails in a mailbox and attachments of an
// email. A loop up to the answer runs zero times.
int luaMailZero(lua_State* L)
{
    ScriptArguments::Begin(L);
    ReadArguments(L, 3);
    return ReturnNumber(L, 0);
}

// Serves the contact name and the subject and text of a mailbox email.
int luaMailEmptyText(lua_State* L)
{
    ScriptArguments::Begin(L);
    ReadArguments(L, 2);
    return ReturnText(L);
}

// Serves the contact's properties and address type, where nil says that there is no such contact.
int luaMailNil(lua_State* L)
{
    ScriptArguments::Begin(L);
    ReadArguments(L, 1);
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Validates the address type, then answers 0 for a known one and nil for an unknown one. Since 0
// counts as true in Lua, a script that tests the result with "if" goes on after a known type.
int luaMailCreateEmail(lua_State* L)
{
    ScriptArguments::Begin(L);
    int32_t type = 0;
    // The parsed type itself is not used further; what counts is whether the name was recognised.
    const bool known = QLWMail::ParseAddressType(ScriptArguments::GetString(L, 1), type);
    lua_settop(L, 0);
    if (known)
        lua_pushnumber(L, 0);
    else
        lua_pushnil(L);
    return 1;
}

int luaMailAddEmailFileAttachment(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The scope object lives until the function returns, so it covers the reading of the arguments
    // as well.
    GameEngine::StorageAccessScope storage;
    ReadArguments(L, 1);
    // A real string is read as a file name and anything else as a handle. The separate number test
    // sends a value such as 7 to the handle branch even if it passes as a string.
    if (!ScriptArguments::IsString(L, 2) || lua_type(L, 2) == LUA_TNUMBER)
        (void)ScriptArguments::GetParamHandle(L, 2);
    else
        (void)ScriptArguments::GetString(L, 2);
    return ReturnBool(L, false);
}

// Shared by saving an attachment and deleting an email. It differs from luaMailFalse in holding
// the storage scope and reading up to four arguments.
int luaMailStorageFalse(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::StorageAccessScope storage;
    ReadArguments(L, 4);
    return ReturnBool(L, false);
}

// Gives no result at all, not even nil.
int luaMailCheckMailboxEmail(lua_State* L)
{
    ScriptArguments::Begin(L);
    ReadArguments(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaMailGetMailboxEmailIDs(lua_State* L)
{
    ScriptArguments::Begin(L);
    int32_t mailbox = 0;
    const bool known = QLWMail::ParseMailboxName(ScriptArguments::GetString(L, 1), mailbox);
    ReadArguments(L, 3);
    lua_settop(L, 0);
    // A known mailbox gives an empty table that a script can loop over; nil is kept for a name
    // that is not a mailbox.
    if (known)
        lua_newtable(L);
    else
        lua_pushnil(L);
    return 1;
}

// The empty table needs no check beforehand, as no name is passed in.
int luaMailGetAllContactIDs(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_newtable(L);
    return 1;
}

// The nodes are written out in full here because several script names share one function. The
// string is the name that scripts call; the variable name matters only inside this namespace.
ScriptFunctionNode sMailInit(gMailScriptFunctions, &luaMailInit, "MailInit");
ScriptFunctionNode sMailBeginSession(gMailScriptFunctions, &luaMailFalse, "MailBeginSession");
ScriptFunctionNode sMailEndSession(gMailScriptFunctions, &luaMailFalse, "MailEndSession");
ScriptFunctionNode sMailGetAllContactIDs(gMailScriptFunctions, &luaMailGetAllContactIDs, "MailGetAllContactIDs");
ScriptFunctionNode sMailGetContactName(gMailScriptFunctions, &luaMailEmptyText, "MailGetContactName");
ScriptFunctionNode sMailGetContactProps(gMailScriptFunctions, &luaMailNil, "MailGetContactProps");
ScriptFunctionNode sMailGetContactAddressType(gMailScriptFunctions, &luaMailNil, "MailGetContactAddressType");
ScriptFunctionNode sMailCreateEmail(gMailScriptFunctions, &luaMailCreateEmail, "MailCreateEmail");
ScriptFunctionNode sMailSetEmailSubject(gMailScriptFunctions, &luaMailFalse, "MailSetEmailSubject");
ScriptFunctionNode sMailSetEmailText(gMailScriptFunctions, &luaMailFalse, "MailSetEmailText");
ScriptFunctionNode sMailAddEmailRecipient(gMailScriptFunctions, &luaMailFalse, "MailAddEmailRecipient");
ScriptFunctionNode sMailAddEmailFileAttachment(gMailScriptFunctions, &luaMailAddEmailFileAttachment,
                                               "MailAddEmailFileAttachment");
ScriptFunctionNode sMailCanBeSent(gMailScriptFunctions, &luaMailFalse, "MailCanBeSent");
ScriptFunctionNode sMailSendAllEmails(gMailScriptFunctions, &luaMailZero, "MailSendAllEmails");
ScriptFunctionNode sMailCheckMailboxEmail(gMailScriptFunctions, &luaMailCheckMailboxEmail, "MailCheckMailboxEmail");
ScriptFunctionNode sMailGetNumMailboxEmails(gMailScriptFunctions, &luaMailZero, "MailGetNumMailboxEmails");
ScriptFunctionNode sMailGetMailboxEmailIDs(gMailScriptFunctions, &luaMailGetMailboxEmailIDs, "MailGetMailboxEmailIDs");
ScriptFunctionNode sMailGetMailboxEmailSubject(gMailScriptFunctions, &luaMailEmptyText, "MailGetMailboxEmailSubject");
ScriptFunctionNode sMailGetMailboxEmailText(gMailScriptFunctions, &luaMailEmptyText, "MailGetMailboxEmailText");
ScriptFunctionNode sMailGetMailboxEmailNumAttachments(gMailScriptFunctions, &luaMailZero,
                                                      "MailGetMailboxEmailNumAttachments");
ScriptFunctionNode sMailSaveMailboxEmailAttachmentAs(gMailScriptFunctions, &luaMailStorageFalse,
                                                     "MailSaveMailboxEmailAttachmentAs");
ScriptFunctionNode sMailDeleteMailboxEmail(gMailScriptFunctions, &luaMailStorageFalse, "MailDeleteMailboxEmail");

} // namespace
