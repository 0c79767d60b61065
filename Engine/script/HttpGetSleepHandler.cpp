#include "script/HttpGetSleepHandler.h"

#include "core/Console.h"
#include "launcher/HttpFetcher.h"

#include <lua.hpp>

void HttpGetSleepHandler::PushResults(lua_State* L)
{
    // A body with a zero byte reaches the script up to that byte.
    lua_pushstring(L, mBody.c_str());
    // Results are pushed on the main thread: the fetcher's lines are logged
    // here, never from the worker.
    if (!mFetchLog.empty()) {
        ConsoleLog(1) << mFetchLog;
        mFetchLog.clear();
    }
}

void HttpGetSleepHandler::Run()
{
    // A fresh fetcher: no stored entity tag, and no state shared with the
    // main thread.
    HttpFetcher fetcher;
    fetcher.SetDeferredLog(&mFetchLog);
    fetcher.SetSizeLimit(mSizeLimit);
    mBody = fetcher.FetchToString(mURL, mTimeoutSeconds);
}
