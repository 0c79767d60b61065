// DFA<T>: the classic dialog system's state machine: its states by name, each
// with its transitions. The dialog system fills the one process-wide machine.
#pragma once

#include "core/Map.h"
#include "core/String.h"

#include <cstdint>

// DFA<T>::State<U>. Defined outside DFA, which derives from a map of states.
template <class U>
class DFAState {
public:
    Map<U, U> mTransitions;
    U mName = U(String::EmptyString);
    int32_t mFlag = 0;
    void* mpData = nullptr;
};

template <class T>
class DFA : public Map<T, DFAState<T>> {
public:
    template <class U>
    using State = DFAState<U>;

    // The current state is the one named by the empty name.
    DFA() : mCurrentStateName(String::EmptyString)
    {
        auto state = this->find(mCurrentStateName);
        mCurrentFlag = state != this->end() ? state->second.mFlag : 0;
    }
    DFA(const DFA&) = delete;
    DFA& operator=(const DFA&) = delete;

    // Filled by the dialog system before its first use.
    static DFA& GetGlobal()
    {
        // Built on first use rather than before main: its names copy the
        // engine's empty string, another static.
        static DFA sMachine;
        return sMachine;
    }

    T mCurrentStateName;
    T mEmptyName = T(String::EmptyString);
    void* mpFirst = nullptr;
    void* mpSecond = nullptr;
    int32_t mCurrentFlag = 0;
};
