/*
 * Turns a thread's state into its name; unlisted state values read as DeadThread.
 */
#include "script/ScriptThread.h"

const char* ScriptThread::GetTypeName() const
{
    switch (mState) {
    case eSleepingThread:
        return "SleepingThread";
    case eExecutingThread:
        return "ExecutingThread";
    case eDeadThread:
        break;
    }
    return "DeadThread";
}
