// JsonTableBuilder: JSON text to script values, built on a script state's
// stack through the callback parser (comments allowed, UTF-8 checked).
// Objects and arrays become tables, numbers floats, strings strings (cut at
// their first zero byte), null nothing. Lives for one parse; main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

class JsonTableBuilder {
public:
    enum BuildState : int32_t {
        eJsonStateKeyPending = 1,
        eJsonStateArray = 2,
        eJsonStateObject = 3,
        eJsonStateRoot = 4,
    };
    // Containers nested deeper are refused: every level holds stack slots.
    static constexpr int32_t kMaxDepth = 512;

    explicit JsonTableBuilder(lua_State* L) : mpState(L) {}

    // True with exactly the built value pushed on success. On failure the
    // error text is set and whatever was pushed is left for the caller.
    bool Parse(const char* text, size_t length);
    const std::string& GetErrorText() const { return mErrorText; }

    // Parser callbacks; nonzero continues parsing.
    int OnNull();
    int OnBoolean(int value);
    int OnNumber(const char* text, size_t length);
    int OnString(const unsigned char* text, size_t length);
    int OnStartMap();
    int OnMapKey(const unsigned char* text, size_t length);
    int OnEndContainer();
    int OnStartArray();

private:
    // Room for the key or index, the value and the table call's own use;
    // false (with the error text set) when the stack cannot grow.
    bool EnsureRoom();
    int StartContainer(int32_t state);
    void PushArrayIndex();
    void PlaceValue();
    void PopState();
    int32_t TopState() const { return mStates.empty() ? 0 : mStates.back(); }
    void StoreIfInContainer();

    lua_State* mpState;
    std::vector<int32_t> mStates;
    std::string mErrorText;
    int32_t mDepth = 0;
    // Set once the top-level value is complete.
    bool mbComplete = false;
};
