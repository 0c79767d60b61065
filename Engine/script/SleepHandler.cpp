#include "script/SleepHandler.h"

ScriptSleepHandlerThreaded::ScriptSleepHandlerThreaded() : mThread(&ThreadEntry, this)
{
    mEvent.Create();
}

ScriptSleepHandlerThreaded::~ScriptSleepHandlerThreaded()
{
    mEvent.Close();
}

bool ScriptSleepHandlerThreaded::Start()
{
    // The worker's hold is taken first: it may finish before Start returns.
    mOwners.fetch_add(1, std::memory_order_relaxed);
    if (mThread.Start())
        return true;
    mOwners.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

bool ScriptSleepHandlerThreaded::Update()
{
    if (mEvent.IsSignaled())
        mbDone = true;
    return mbDone;
}

void ScriptSleepHandlerThreaded::Destroy()
{
    Release();
}

void ScriptSleepHandlerThreaded::Release()
{
    // acq_rel: whichever side deletes sees everything the other wrote.
    if (mOwners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int ScriptSleepHandlerThreaded::ThreadEntry(void* handler)
{
    auto* self = static_cast<ScriptSleepHandlerThreaded*>(handler);
    self->Run();
    self->mEvent.Set();
    self->Release();
    return 0;
}
