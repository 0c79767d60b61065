/*
 * Keeps the table of cursors and carries each one from device position to drawn quad.
 * UpdateFromDevices stores positions, and DrawCursors then finds the agent under each shown
 * cursor, rolls off the old agent and on to the new one, and draws the texture. Rolling either
 * calls a named script function or swaps the current property set, from which ResetToModuleProps
 * refreshes the look. The window is reached through a table of function pointers, which are
 * checked before use. Script calls may change the cursor table, so the drawing loop looks its
 * cursor up again after them.
 */
#include "scene/Cursor.h"

#include "render/Z4TextureDescriptions.h"
#include "scene/Agent.h"
#include "scene/CameraDisplay.h"
#include "scene/Rollover.h"
#include "scene/SceneScriptHooks.h"

#include <algorithm>
#include <memory>

namespace {

// CreateModuleProps writes these keys and ResetToModuleProps reads them, so a changed spelling
// would leave the values in existing property sets unread.
const Symbol kSizeKey("Cursor Size");
const Symbol kOffsetXKey("Cursor Offset X");
const Symbol kOffsetYKey("Cursor Offset Y");
const Symbol kColorKey("Cursor Color");
const Symbol kTextureKey("Cursor Texture");

// Each cursor is allocated on its own, so pointers to cursors stay valid when the vector grows;
// only DeleteAll ends them.
std::vector<std::unique_ptr<Cursor>>& Table()
{
    static std::vector<std::unique_ptr<Cursor>> sTable;
    return sTable;
}

bool HasWindow()
{
    const Cursor::Window& window = Cursor::GetWindow();
    return window.mpExists != nullptr && window.mpExists();
}

} // namespace

Cursor::Window& Cursor::GetWindow()
{
    static Window sWindow;
    return sWindow;
}

// ---- The table ------------------------------------------------------------------

void Cursor::EnsureDefaultCursor()
{
    if (Table().empty())
        AddCursor();
}

Cursor* Cursor::AddCursor()
{
    std::vector<std::unique_ptr<Cursor>>& table = Table();
    // The size before insertion becomes the new cursor's index, so index and table position agree:
    // the first cursor is 0, the next 1. Plain new is used because the constructor is private and
    // std::make_unique could not reach it.
    table.emplace_back(new Cursor(uint32_t(table.size())));
    return table.back().get();
}

Cursor* Cursor::GetCursor(int32_t index)
{
    std::vector<std::unique_ptr<Cursor>>& table = Table();
    return index >= 0 && size_t(index) < table.size() ? table[size_t(index)].get() : nullptr;
}

int32_t Cursor::GetCursorCount()
{
    return int32_t(Table().size());
}

void Cursor::DeleteAll()
{
    Table().clear();
}

void Cursor::CreateModuleProps(PropertySet& props)
{
    // These defaults differ from the member initialisers: a cursor that never had a set applied
    // keeps size 24 and offset (1, 1), not 32 and (0, 0).
    const float size = 32.0f;
    const float zero = 0.0f;
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Handle<Z4Texture> none;
    props.SetKeyValue<float>(kSizeKey, &size, true);
    props.SetKeyValue<float>(kOffsetXKey, &zero, true);
    props.SetKeyValue<float>(kOffsetYKey, &zero, true);
    props.SetKeyValue<Color>(kColorKey, &white, true);
    props.SetKeyValue<Handle<Z4Texture>>(kTextureKey, &none, true);
}

// ---- Look ---------------------------------------------------------------------------

void Cursor::SetFromProps(const Handle<PropertySet>& props)
{
    mhProps = props;
    mhCurrentProps = mhProps;
    ResetToModuleProps();
}

// Without a loaded current set the look stays exactly as it was, texture included.
void Cursor::ResetToModuleProps()
{
    PropertySet* props = mhCurrentProps.IsEmpty() ? nullptr : mhCurrentProps.Get();
    if (props == nullptr)
        return;
    float value = 0.0f;
    if (props->GetKeyValue<float>(kSizeKey, &value, true))
        mSize = value;
    if (props->GetKeyValue<float>(kOffsetXKey, &value, true))
        mOffset.x = value;
    if (props->GetKeyValue<float>(kOffsetYKey, &value, true))
        mOffset.y = value;
    Color color;
    if (props->GetKeyValue<Color>(kColorKey, &color, true))
        mColor = color;
    Handle<Z4Texture> texture;
    // The result is not checked, unlike the reads above: the handle starts empty and is assigned
    // either way, so a set without a texture key clears the old picture and DrawCursors falls back
    // to cursor 0's.
    props->GetKeyValue<Handle<Z4Texture>>(kTextureKey, &texture, true);
    mhTexture = texture;
}

// Size, offset, colour and callbacks stay; with the current set empty, a later ResetToModuleProps
// changes nothing.
void Cursor::ReleaseHandles()
{
    mhProps = Handle<PropertySet>();
    mhCurrentProps = Handle<PropertySet>();
    mhTexture = Handle<Z4Texture>();
}

void Cursor::ReleaseAllHandles()
{
    for (std::unique_ptr<Cursor>& cursor : Table())
        cursor->ReleaseHandles();
}

// ---- Rolling over agents ------------------------------------------------------------

void Cursor::ClearRolloverCallbacks()
{
    for (std::unique_ptr<Cursor>& cursor : Table()) {
        cursor->mRolledOnCallback.clear();
        cursor->mRolledOffCallback.clear();
    }
}

void Cursor::ResetRolloverStatus()
{
    for (std::unique_ptr<Cursor>& cursor : Table())
        cursor->mRolledOverAgent = nullptr;
}

namespace {

// Does nothing when the script layer has not filled in its hook.
void CallWithAgent(const String& function, Agent* agent)
{
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    Agent* const agents[] = {agent};
    if (hooks.mpCallWithAgents != nullptr)
        hooks.mpCallWithAgents(function.c_str(), agents, 1, true);
}

} // namespace

Agent* Cursor::GetRolledOverAgent() const
{
    return mRolledOverAgent.Get();
}

// Does not roll off a previous agent; DrawCursors calls RollOff first. An agent without a Rollover
// is not remembered, so DrawCursors tries it again on each frame it stays under the cursor.
void Cursor::RollOn(Agent* agent)
{
    Rollover* rollover = Rollover::Find(agent);
    if (rollover == nullptr)
        return;
    // Stored before the callback runs, so the script can already ask which agent the cursor is
    // over.
    mRolledOverAgent = agent;
    // A callback replaces the built-in look change: the rollover's property set is then not
    // applied.
    if (!mRolledOnCallback.empty()) {
        // A copy: the call may set another name.
        CallWithAgent(String(mRolledOnCallback), agent);
        return;
    }
    mhCurrentProps = rollover->GetCursorProps();
    // When the rollover brings no usable set, the cursor's own set becomes current again but is
    // not reapplied, so the look is left as it stands.
    if (!mhCurrentProps.IsEmpty() && mhCurrentProps.Get() != nullptr)
        ResetToModuleProps();
    else
        mhCurrentProps = mhProps;
}

void Cursor::RollOff()
{
    Agent* agent = mRolledOverAgent.Get();
    if (agent == nullptr)
        return;
    if (!mRolledOffCallback.empty()) {
        CallWithAgent(String(mRolledOffCallback), agent);
    } else {
        mhCurrentProps = mhProps;
        ResetToModuleProps();
    }
    // Cleared last, so a rolled-off callback can still read the agent being left.
    mRolledOverAgent = nullptr;
}

// ---- Positions ------------------------------------------------------------------------

Cursor::Point Cursor::GetCorner()
{
    const CameraDisplay& display = CameraDisplay::Get();
    if (!display.IsAspectRatioForced())
        return Point();
    Rect viewport;
    display.GetViewportRect(viewport);
    return Point{viewport.mLeft, viewport.mTop};
}

void Cursor::UpdateFromDevices()
{
    const Window& window = GetWindow();
    if (!HasWindow() || window.mpGetDeviceCount == nullptr || window.mpGetDevicePos == nullptr)
        return;
    for (int32_t device = 0; device < window.mpGetDeviceCount(); ++device) {
        // Without an id function every device maps to cursor 0, and the last device read decides
        // its position.
        const int32_t id = window.mpGetDeviceId != nullptr ? window.mpGetDeviceId(device) : 0;
        Cursor* cursor = GetCursor(id);
        if (cursor == nullptr || !cursor->mbEnabled)
            continue;
        const Point position = window.mpGetDevicePos(device);
        const Point corner = GetCorner();
        // The corner is added here and taken off in GetDevicePos. Example: with a viewport corner
        // at (160, 0), device position (200, 50) is stored as (360, 50) and read back as (200,
        // 50).
        cursor->mDevicePos = Point{position.mX + corner.mX, position.mY + corner.mY};
    }
}

void Cursor::SetDevicePos(int32_t x, int32_t y)
{
    if (mDevicePos == Point{x, y})
        return;
    const Point corner = GetCorner();
    mDevicePos = Point{x + corner.mX, y + corner.mY};
    const Window& window = GetWindow();
    if (HasWindow() && window.mpSetCursorPosition != nullptr)
        window.mpSetCursorPosition(int32_t(mIndex), x, y);
}

Cursor::Point Cursor::GetDevicePos() const
{
    const Point corner = GetCorner();
    return Point{mDevicePos.mX - corner.mX, mDevicePos.mY - corner.mY};
}

Vector2 Cursor::GetPos() const
{
    const Window& window = GetWindow();
    Vector2 position(0.0f, 0.0f);
    // The converter takes client pixels, so the position goes through GetDevicePos, which has
    // removed the corner.
    if (!HasWindow() || window.mpScreenToNormalized == nullptr)
        return position;
    const Point pixels = GetDevicePos();
    window.mpScreenToNormalized(pixels.mX, pixels.mY, position.x, position.y);
    return position;
}

Cursor::Point Cursor::GetCursorDevicePos(int32_t index)
{
    const Cursor* cursor = GetCursor(index);
    return cursor != nullptr ? cursor->GetDevicePos() : Point();
}

Vector2 Cursor::GetCursorPos(int32_t index)
{
    const Cursor* cursor = GetCursor(index);
    return cursor != nullptr ? cursor->GetPos() : Vector2(0.0f, 0.0f);
}

// ---- The overlay ------------------------------------------------------------------------

void Cursor::DrawCursors()
{
    const Window& window = GetWindow();
    if (!HasWindow() || (window.mpIsDrawingSkipped != nullptr && window.mpIsDrawingSkipped()))
        return;
    Rect screen;
    if (!CameraDisplay::Get().GetScreenRect(screen))
        return;
    const int32_t width = screen.GetWidth();
    const int32_t height = screen.GetHeight();
    // The count is read on every step: a roll-on call may add cursors.
    for (int32_t index = 0; index < GetCursorCount(); ++index) {
        Cursor* cursor = GetCursor(index);
        // A hidden cursor is skipped before the agent lookup, so it neither rolls on nor off and
        // keeps the agent it had.
        if (cursor->mbHidden)
            continue;
        const Point p = cursor->GetDevicePos();
        Agent* agent = window.mpGetAgentAtScreenPos != nullptr ? window.mpGetAgentAtScreenPos(p.mX, p.mY, true)
                                                                : nullptr;
        if (agent != nullptr) {
            // Rolling happens only when the agent changes, so callbacks do not repeat while the
            // cursor rests on a remembered agent.
            if (agent != cursor->GetRolledOverAgent()) {
                cursor->RollOff();
                cursor->RollOn(agent);
            }
        } else {
            cursor->RollOff();
        }
        // A script call above may have removed the cursors.
        if (GetCursor(index) != cursor)
            break;

        Z4Texture* texture = cursor->mhTexture.IsEmpty() ? nullptr : cursor->mhTexture.Get();
        if (texture == nullptr) {
            Cursor* fallback = GetDefaultCursor();
            texture = fallback->mhTexture.IsEmpty() ? nullptr : fallback->mhTexture.Get();
        }
        // Skips only the drawing; the remaining cursors still get their rollover handling.
        if (texture == nullptr || window.mpDrawQuad == nullptr)
            continue;
        // Only the pointer position is clamped to the screen; the offset is added afterwards and
        // may still push the quad past an edge.
        const float x = std::clamp(float(p.mX - screen.mLeft), 0.0f, float(width));
        const float y = std::clamp(float(p.mY - screen.mTop), 0.0f, float(height));
        const float size = cursor->mSize;
        // Pointer y runs down from the top, while the quad wants its lower-left corner measured up
        // from the bottom. Example: height 720, y 100, size 32 and no offset give 588, so the
        // quad's top edge lies at 620, which is 100 pixels below the top.
        window.mpDrawQuad(texture, float(width), float(height), x + cursor->mOffset.x,
                          float(height) - y - size + cursor->mOffset.y, size, cursor->mColor);
    }
}
