// HttpGetSleepHandler: one HTTP GET for a sleeping script thread, run on a
// worker thread of its own so the frame never waits for the network.
#pragma once

#include "core/String.h"
#include "script/SleepHandler.h"

#include <cstdint>

class HttpGetSleepHandler : public ScriptSleepHandlerThreaded {
public:
    static constexpr int32_t kDefaultTimeoutSeconds = 8;
    // The most bytes of an answer, which becomes one script string: the
    // preference "Http Size Limit" when it gives one.
    static constexpr int32_t kDefaultSizeLimit = 16 << 20;

    HttpGetSleepHandler(const String& url, int32_t timeoutSeconds, int32_t sizeLimit = kDefaultSizeLimit)
        : mURL(url), mTimeoutSeconds(timeoutSeconds), mSizeLimit(sizeLimit)
    {
    }

    // The response body as one string; empty when the request failed.
    void PushResults(lua_State* L) override;

protected:
    ~HttpGetSleepHandler() override = default;
    // Worker thread: writes only mBody and mFetchLog.
    void Run() override;

private:
    String mURL;
    String mBody;
    // The fetcher's console lines, logged on the main thread with the results.
    String mFetchLog;
    int32_t mTimeoutSeconds;
    int32_t mSizeLimit;
};
