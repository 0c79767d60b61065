// Cursor: one on-screen pointer. A position in window-client pixels, a look
// (texture, size, hot-spot offset, tint) taken from a property set, hidden
// and enabled flags, and the rollover agent it is over. Cursor 0 always
// exists; further mouse devices may add cursors. Each frame the input
// update copies the devices' positions into the enabled cursors, and the
// overlay (DrawCursors) rolls each shown cursor on and off the agents under
// it and draws it.
//
// The cursors reach the game window and the renderer through a table the
// shell fills (Cursor::Window); a null entry answers as an engine without a
// game window. While a forced aspect ratio letterboxes the picture the stored
// position includes the render viewport's corner, which every reader takes
// off again. Main thread only.
#pragma once

#include "core/Color.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"

#include <cstdint>
#include <vector>

class Agent;
class Z4Texture;

class Cursor {
public:
    struct Point {
        int32_t mX = 0;
        int32_t mY = 0;
        bool operator==(const Point& other) const { return mX == other.mX && mY == other.mY; }
    };

    // What cursors need of the game window and the renderer.
    struct Window {
        bool (*mpExists)() = nullptr;
        int32_t (*mpGetDeviceCount)() = nullptr;
        int32_t (*mpGetDeviceId)(int32_t device) = nullptr;
        // Client pixels of a cursor device.
        Point (*mpGetDevicePos)(int32_t device) = nullptr;
        // Places cursor index at client pixels (the system cursor for 0).
        void (*mpSetCursorPosition)(int32_t index, int32_t x, int32_t y) = nullptr;
        void (*mpScreenToNormalized)(int32_t x, int32_t y, float& outX, float& outY) = nullptr;
        // The selectable agent at client pixels; null while the window is
        // not active.
        Agent* (*mpGetAgentAtScreenPos)(int32_t x, int32_t y, bool gameOnly) = nullptr;
        // Whether the window skips its overlay drawing now.
        bool (*mpIsDrawingSkipped)() = nullptr;
        // Draws the picture as a size × size quad whose lower-left corner is
        // at (x, y) pixels from the bottom-left of a screenW × screenH
        // picture; texture null: the quad without a picture.
        void (*mpDrawQuad)(Z4Texture* texture, float screenW, float screenH, float x, float y, float size,
                           const Color& color) = nullptr;
    };
    static Window& GetWindow();

    // ---- The table ------------------------------------------------------------
    static void EnsureDefaultCursor();
    static Cursor* AddCursor();
    static Cursor* GetCursor(int32_t index);
    static Cursor* GetDefaultCursor() { return GetCursor(0); }
    static int32_t GetCursorCount();
    static void DeleteAll();
    static void SetMultipleEnabled(bool enabled) { sbMultipleEnabled = enabled; }
    static bool IsMultipleEnabled() { return sbMultipleEnabled; }
    // The keys of "module_cursor.prop" with their defaults, in their order.
    static void CreateModuleProps(PropertySet& props);

    ~Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    uint32_t GetIndex() const { return mIndex; }

    // ---- Flags and look ---------------------------------------------------------
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsHidden() const { return mbHidden; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsEnabled() const { return mbEnabled; }
    void SetSize(float size) { mSize = size; }
    float GetSize() const { return mSize; }
    void SetOffset(float x, float y) { mOffset = Vector2(x, y); }
    Vector2 GetOffset() const { return mOffset; }
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    void SetTexture(const Handle<Z4Texture>& texture) { mhTexture = texture; }
    const Handle<Z4Texture>& GetTexture() const { return mhTexture; }
    // The cursor's own set becomes the current one and is applied.
    void SetFromProps(const Handle<PropertySet>& props);
    // Applies the current set (parents searched); a missing or mistyped key
    // leaves its value, except the texture, which follows "Cursor Texture".
    void ResetToModuleProps();
    void ReleaseHandles();
    static void ReleaseAllHandles();

    // ---- Rolling over agents -------------------------------------------------------
    void SetRolledOnCallback(const String& name) { mRolledOnCallback = name; }
    void SetRolledOffCallback(const String& name) { mRolledOffCallback = name; }
    const String& GetRolledOnCallback() const { return mRolledOnCallback; }
    const String& GetRolledOffCallback() const { return mRolledOffCallback; }
    static void ClearRolloverCallbacks();
    // Every cursor forgets its agent without calling anything.
    static void ResetRolloverStatus();
    // Nothing for an agent without a Rollover module.
    void RollOn(Agent* agent);
    void RollOff();
    // Null once the agent is gone.
    Agent* GetRolledOverAgent() const;

    // ---- Positions -----------------------------------------------------------------
    static void UpdateFromDevices();
    void SetDevicePos(int32_t x, int32_t y);
    Point GetDevicePos() const;
    // Fractions of the window's client size; (0, 0) without a window.
    Vector2 GetPos() const;
    static Point GetCursorDevicePos(int32_t index);
    static Vector2 GetCursorPos(int32_t index);

    // ---- The overlay ----------------------------------------------------------------
    // Once per rendered frame, with the system cursor hidden.
    static void DrawCursors();

private:
    explicit Cursor(uint32_t index) : mIndex(index) {}
    // The render viewport's corner while a forced aspect ratio is set.
    static Point GetCorner();

    static inline bool sbMultipleEnabled = false;

    uint32_t mIndex = 0;
    Point mDevicePos;
    bool mbHidden = true;
    bool mbEnabled = true;
    HandleLock<PropertySet> mhProps;
    HandleLock<PropertySet> mhCurrentProps;
    HandleLock<Z4Texture> mhTexture;
    WeakPtr<Agent> mRolledOverAgent;
    String mRolledOnCallback;
    String mRolledOffCallback;
    float mSize = 24.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector2 mOffset{1.0f, 1.0f};
};
