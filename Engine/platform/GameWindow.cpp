/*
 * Runs the game window: the part shared by platforms, and the PC window's messages, cursor,
 * windowed mode and stored preferences. The constructor makes a window the current one, and the
 * coordinate and cursor helpers work on that window; Teardown or the destructor clears it, after
 * which they give neutral results. The rest of the engine is reached through the function pointers
 * in GetHooks, which are tested for null before use. ProcessMessage answers window-management
 * messages itself and hands the others to the message map, which starts out as the game mode.
 */
#include "platform/GameWindow.h"

#include "core/Color.h"
#include "core/Console.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/RectDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/GameWindowModes.h"
#include "platform/InputMapper.h"
#include "platform/InputPC.h"

#include <cmath>
#include <new>

namespace {

// Not owned: the window constructed last, or null before the first one and after that window's
// teardown.
GameWindow* spCurrent = nullptr;
bool sbPostUpdateScriptCall = false;
// The renderer's windowed flag until a renderer exists; set from "Windowed"
// at the third frame.
bool sbWindowed = true;

const Symbol kKeyGameWindowPosition("Game Window Position");
const Symbol kKeyWindowed("Windowed");
const Symbol kKeyGameWindowName("Game Window Name");
const Symbol kKeyWindowSize("Window Size");

// Null when no hook is installed or the hook has no preferences to give, so callers must test the
// result.
PropertySet* Preferences()
{
    GameWindow::Hooks& hooks = GameWindow::GetHooks();
    return hooks.mpGetPreferences != nullptr ? hooks.mpGetPreferences() : nullptr;
}

} // namespace

GameWindow::Hooks& GameWindow::GetHooks()
{
    // Built on first use, so hooks can be installed during static initialisation whatever the
    // order of the source files.
    static Hooks sHooks;
    return sHooks;
}

// ---- GameWindow -----------------------------------------------------------------

GameWindow::GameWindow()
{
    // Set before Activate runs, so code called from there already finds this window as the current
    // one.
    spCurrent = this;
    // If the allocation fails, both pointers stay null and the window still works, but forwards no
    // messages or render calls.
    mpGameMode = new (std::nothrow) GameWindow_GameMode();
    mpMessageMap = mpGameMode;
    if (mpGameMode != nullptr)
        mpGameMode->Activate();
}

GameWindow::~GameWindow()
{
    // After Teardown the pointer is already null, and deleting null does nothing.
    delete mpGameMode;
    mpGameMode = nullptr;
    mpMessageMap = nullptr;
    if (spCurrent == this)
        spCurrent = nullptr;
}

void GameWindow::Teardown()
{
    // Cleared before the delete, so nothing the mode's destructor sets off is forwarded to a
    // half-destroyed object. The window itself lives on, and later messages meet the null tests.
    mpMessageMap = nullptr;
    delete mpGameMode;
    mpGameMode = nullptr;
    if (spCurrent == this)
        spCurrent = nullptr;
}

void GameWindow::ConfineCursor(int32_t, int32_t, int32_t, int32_t) {}

void GameWindow::ConfineCursorToWindow(bool) {}

// The base version moves no cursor; it queues a mouse-move event in normalised coordinates for the
// given device, as if the mouse had moved there.
void GameWindow::SetCursorPosition(int32_t deviceId, int32_t x, int32_t y)
{
    float nx = 0.0f;
    float ny = 0.0f;
    ScreenToNormalized(x, y, nx, ny);
    InputMapper::QueueRawEvent(eInputCode_MouseMove, eInputEvent_Begin, nx, ny, nullptr, deviceId, nullptr);
}

GameWindow* GameWindow::GetCurrent()
{
    return spCurrent;
}

void GameWindow::ScreenToNormalized(int32_t x, int32_t y, float& outX, float& outY)
{
    ScreenToNormalized(float(x), float(y), outX, outY);
}

// Divides by the width and height of the display rectangle; in an 800x450 window the point (400,
// 225) becomes (0.5, 0.5). Nothing is clamped, so points outside give values below 0 or above 1.
void GameWindow::ScreenToNormalized(float x, float y, float& outX, float& outY)
{
    outX = 0.0f;
    outY = 0.0f;
    if (spCurrent == nullptr)
        return;
    const Rect rect = spCurrent->GetDisplayRect();
    // An empty rectangle (a window not sized yet) gives zeros, not a
    // division by zero.
    if (rect.GetWidth() != 0)
        outX = x / float(rect.GetWidth());
    if (rect.GetHeight() != 0)
        outY = y / float(rect.GetHeight());
}

GameWindow::Point GameWindow::NormalizedToScreen(float x, float y)
{
    Point point;
    if (spCurrent == nullptr)
        return point;
    const Rect rect = spCurrent->GetDisplayRect();
    // The conversion cuts toward zero: 0.5 of a width of 801 is 400.5 and gives 400, so a round
    // trip through normalised coordinates can lose a pixel.
    point.mX = int32_t(float(rect.GetWidth()) * x);
    point.mY = int32_t(float(rect.GetHeight()) * y);
    return point;
}

// Turns a device id into the index the cursor getters take, or -1 when there is no window or no
// such device.
int32_t GameWindow::FindCursorDeviceIndex(int32_t deviceId)
{
    if (spCurrent == nullptr)
        return -1;
    for (int32_t i = 0; i < spCurrent->GetCursorDeviceCount(); ++i) {
        if (spCurrent->GetCursorDeviceId(i) == deviceId)
            return i;
    }
    return -1;
}

void GameWindow::GetCursorPosNormalized(int32_t index, float& outX, float& outY)
{
    outX = 0.0f;
    outY = 0.0f;
    if (spCurrent == nullptr)
        return;
    const Point point = spCurrent->GetCursorPos(index);
    ScreenToNormalized(point.mX, point.mY, outX, outY);
}

String GameWindow::GetWindowName()
{
    String name("Quillory Games");
    // The built-in name stands when there are no preferences to ask.
    if (PropertySet* prefs = Preferences())
        prefs->GetKeyValue<String>(kKeyGameWindowName, &name, true);
    return name;
}

void GameWindow::SetPostUpdateScriptCall(bool on)
{
    sbPostUpdateScriptCall = on;
}

bool GameWindow::GetPostUpdateScriptCall()
{
    return sbPostUpdateScriptCall;
}

Agent* GameWindow::GetAgentAtScreenPos(int32_t x, int32_t y, int32_t flag)
{
    // An inactive window finds no agent, even with valid coordinates.
    if (spCurrent == nullptr || !spCurrent->IsActive() || GetHooks().mpFindAgentAtScreenPos == nullptr)
        return nullptr;
    return GetHooks().mpFindAgentAtScreenPos(x, y, flag);
}

Agent* GameWindow::GetAgentAtCursorPos(int32_t cursorIndex, int32_t flag)
{
    // The index is checked here because GetCursorPos answers with a point for an index out of
    // range too, and that point would then be searched.
    if (spCurrent == nullptr || cursorIndex < 0 || cursorIndex >= spCurrent->GetCursorDeviceCount())
        return nullptr;
    const Point point = spCurrent->GetCursorPos(cursorIndex);
    return GetAgentAtScreenPos(point.mX, point.mY, flag);
}

void GameWindow::OnRender()
{
    if (mpMessageMap != nullptr)
        mpMessageMap->OnRender();
}

void GameWindow::OnBeginSceneRendering()
{
    if (mpMessageMap != nullptr)
        mpMessageMap->OnBeginSceneRendering();
}

void GameWindow::OnPresent()
{
    if (mpMessageMap != nullptr)
        mpMessageMap->OnPresent();
}

// ---- GameWindow_PC ------------------------------------------------------------------

GameWindow::Point GameWindow_PC::GetCursorPos(int32_t index) const
{
    Point point;
    // The virtual cursor, when in use, takes the place of the system cursor at index 0. Other
    // indices get a default point.
    if (InputPC::IsVirtualCursorTheCursor() && index == 0) {
        float x = 0.0f;
        float y = 0.0f;
        InputPC::GetVirtualCursorPos(x, y);
        point.mX = int32_t(x);
        point.mY = int32_t(y);
    } else if (index == 0) {
        point = GetSystemCursorPos();
    }
    return point;
}

void GameWindow_PC::SetCursorPosition(int32_t deviceId, int32_t x, int32_t y)
{
    // Only the first cursor can be moved; an unknown device id gives -1 and is ignored as well.
    const int32_t index = FindCursorDeviceIndex(deviceId);
    if (index != 0)
        return;
    // Both cursors are moved, so GetCursorPos(0) reports the new place whichever of them is in
    // use.
    InputPC::SetVirtualCursorPos(float(x), float(y));
    MoveSystemCursor(x, y);
}

Rect GameWindow_PC::GetDisplayRect() const
{
    // The windowed rectangle is a cached copy, refreshed by the size and end-of-move messages,
    // while the full-screen one is read afresh on each call.
    if (sbWindowed)
        return mDisplayRect;
    // Full screen covers the desktop here; the display rectangle is the
    // window's whole client area, at (0, 0).
    const Rect client = GetClientRect();
    return Rect(0, 0, client.GetWidth(), client.GetHeight());
}

// Messages handled in the switch set result, and all of them but eWM_Close return true. Keys and
// unlisted messages get their return value from the message map.
bool GameWindow_PC::ProcessMessage(const WindowMessage& message, int32_t& result)
{
    Hooks& hooks = GetHooks();
    switch (message.mMessage) {
    case eWM_Create:
        SetTitle();
        result = 1;
        return true;
    case eWM_Destroy:
        // May come after the Teardown of eWM_Close; a second run finds null pointers and changes
        // nothing.
        Teardown();
        result = 1;
        return true;
    case eWM_Close:
        Teardown();
        if (hooks.mpRequestQuit != nullptr)
            hooks.mpRequestQuit();
        result = 0;
        return false;
    case eWM_Move:
        result = 1;
        return true;
    case eWM_Size:
        // Refreshed before the hook is called, so a listener that asks for the display rectangle
        // gets the new size.
        mDisplayRect = GetClientRect();
        if (hooks.mpClientSizeChanged != nullptr)
            hooks.mpClientSizeChanged();
        result = 1;
        return true;
    case eWM_SetCursor:
        result = 1;
        return true;
    case eWM_ExitSizeMove: {
        result = 0;
        mDisplayRect = GetClientRect();
        PropertySet* prefs = Preferences();
        // Only a window the player can see and move is remembered: a switch
        // to full screen or a window without a display chose neither place
        // nor size, and the next run must not inherit them.
        if (prefs == nullptr || !sbWindowed || IsHeadless())
            return true;
        SavePosition();
        Vector2 size(0.0f, 0.0f);
        prefs->GetKeyValue<Vector2>(kKeyWindowSize, &size, true);
        const Vector2 client(float(mDisplayRect.GetWidth()), float(mDisplayRect.GetHeight()));
        // The size is stored only if it changed, so merely moving the window does not write it
        // again.
        if (size.x != client.x || size.y != client.y)
            prefs->SetKeyValue<Vector2>(kKeyWindowSize, &client, true);
        return true;
    }
    case eWM_KeyDown:
        // Sets a default result only; the key itself goes on to the message map below.
        result = 0;
        break;
    case eWM_SysKeyDown:
        // Key 13 switches the windowed mode and saves the choice; key 115 posts a quit message
        // with code 1. Other system keys are taken as handled here and never reach the message
        // map.
        if (message.mWParam == 13)
            ToggleWindowed(true);
        else if (message.mWParam == 115 && hooks.mpPostQuitMessage != nullptr)
            hooks.mpPostQuitMessage(1);
        result = 1;
        return true;
    case eWM_ActivateApp:
        // The two hooks get opposite values: a nonzero parameter means active and not suspended,
        // zero means inactive and suspended.
        if (hooks.mpSetApplicationActive != nullptr)
            hooks.mpSetApplicationActive(message.mWParam != 0);
        if (hooks.mpSetSuspended != nullptr)
            hooks.mpSetSuspended(message.mWParam == 0);
        result = 1;
        return true;
    case eWM_PowerBroadcast:
        // The value 4 suspends and 7 resumes; other power events are acknowledged without effect.
        if (hooks.mpSetSuspended != nullptr && (message.mWParam == 4 || message.mWParam == 7))
            hooks.mpSetSuspended(message.mWParam == 4);
        result = 1;
        return true;
    default:
        break;
    }
    // After a teardown the map is null, so remaining messages return false.
    return mpMessageMap != nullptr && mpMessageMap->ProcessWindowMessage(message, result, 0);
}

bool GameWindow_PC::IsWindowed()
{
    return sbWindowed;
}

void GameWindow_PC::ToggleWindowed(bool save)
{
    // Flipped before saving, so the preference receives the new mode. The flag changes even when
    // no window exists; a window is only needed to apply it.
    sbWindowed = !sbWindowed;
    if (save) {
        if (PropertySet* prefs = Preferences())
            prefs->SetKeyValue<bool>(kKeyWindowed, &sbWindowed, true);
    }
    // The cast is unchecked: the current window must be a GameWindow_PC.
    if (auto* window = static_cast<GameWindow_PC*>(spCurrent))
        window->ApplyWindowed(sbWindowed);
}

void GameWindow_PC::SetWindowed(bool windowed)
{
    // Switches without saving, so a mode set from code does not replace the player's stored
    // choice.
    if (windowed != sbWindowed)
        ToggleWindowed(false);
}

void GameWindow_PC::RestorePosition()
{
    PropertySet* prefs = Preferences();
    if (prefs == nullptr)
        return;
    Rect position;
    // Only the left and top edges are used; the size has its own preference, applied by
    // ApplyPreferredClientSize.
    if (prefs->GetKeyValue<Rect>(kKeyGameWindowPosition, &position, true))
        SetPosition(position.mLeft, position.mTop);
}

void GameWindow_PC::SavePosition()
{
    PropertySet* prefs = Preferences();
    if (prefs == nullptr)
        return;
    const Point point = GetPosition();
    // Right and bottom are stored as zero: a window at (20, 124) is kept as (20, 124, 0, 0).
    const Rect position(point.mX, point.mY, 0, 0);
    prefs->SetKeyValue<Rect>(kKeyGameWindowPosition, &position, true);
}

// Limits each side on its own, so the aspect ratio can change. A largest side of zero or less
// means that no screen limit is known.
void FitClientSize(float& width, float& height, int32_t largestWidth, int32_t largestHeight)
{
    auto fit = [](float& side, int32_t smallest, int32_t largest) {
        // Written so that a NaN fails the test.
        if (!(side >= float(smallest)))
            side = float(smallest);
        if (largest <= 0 || largest > GameWindow_PC::kMaxClientSide)
            largest = GameWindow_PC::kMaxClientSide;
        // Tested after the minimum, so the upper limit wins if the two conflict: with a minimum of
        // 640 and a largest side of 600, a side of 0 becomes 640 and then 600.
        if (side > float(largest))
            side = float(largest);
        // The limits are whole numbers, so rounding down, such as 800.7 to 800, cannot push a side
        // below its minimum.
        side = std::floor(side);
    };
    fit(width, GameWindow_PC::kMinClientWidth, largestWidth);
    fit(height, GameWindow_PC::kMinClientHeight, largestHeight);
}

void GameWindow_PC::ApplyPreferredClientSize()
{
    PropertySet* prefs = Preferences();
    // Without a stored size the window keeps the one it has.
    if (prefs == nullptr || !prefs->ExistKey(kKeyWindowSize, true))
        return;
    Vector2 size(0.0f, 0.0f);
    prefs->GetKeyValue<Vector2>(kKeyWindowSize, &size, true);
    // Zero is what FitClientSize reads as no known limit.
    int32_t largestWidth = 0;
    int32_t largestHeight = 0;
    const bool onScreen = GetLargestClientSize(largestWidth, largestHeight);
    // Whole pixels are what was asked for.
    size = Vector2(std::floor(size.x), std::floor(size.y));
    // Compared with the size already rounded down, so a stored 800.5 becomes 800 without being
    // logged or written back as a correction.
    Vector2 fitted = size;
    FitClientSize(fitted.x, fitted.y, largestWidth, largestHeight);
    // A NaN side differs from its fitted value, so it is corrected here too. It fails both
    // "larger" tests and is reported as too small.
    if (fitted.x != size.x || fitted.y != size.y) {
        ConsoleBase& line = ConsoleLog(0);
        line << "GameWindow: the window size " << double(size.x) << "x" << double(size.y) << " of the preference \"Window Size\" ";
        if (onScreen && (size.x > fitted.x || size.y > fitted.y))
            line << "is more than the screen can show (" << largestWidth << "x" << largestHeight << " at most)";
        else if (size.x > fitted.x || size.y > fitted.y)
            line << "is larger than any screen (" << kMaxClientSide << " pixels a side at most)";
        else
            line << "is less than the game can be played in (" << kMinClientWidth << "x" << kMinClientHeight
                 << " at least)";
        line << ": the window is " << int32_t(fitted.x) << "x" << int32_t(fitted.y) << "\n";
        // Storing the corrected size keeps the same message from appearing at the next start.
        prefs->SetKeyValue<Vector2>(kKeyWindowSize, &fitted, true);
    }
    SetClientSize(int32_t(fitted.x), int32_t(fitted.y));
}

// Writes a new preference file from fixed defaults, without reading existing values; only the
// windowed mode is the caller's choice. Returns true only if both serialising and closing succeed.
bool GameWindow_PC::WriteDefaultPreferences(bool windowed)
{
    static const char* const kName = "prefs_gamewindow.prop";
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    // Must come before the file is opened for writing; the matching call with 2 follows once the
    // stream is closed, and also runs when the open failed.
    fileSys->SetFileWritable(kName, 1);
    const String path = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) +
                        "Properties\\Preferences\\" + kName;
    MetaStream stream;
    bool written = false;
    if (stream.Open(path, eMetaStream_Write)) {
        PropertySet set;
        // RestorePosition takes only the 20 and 124 from this.
        const Rect position(20, 124, 800, 450);
        const Color background(0.0f, 0.0f, 0.0f, 1.0f);
        const bool no = false;
        const bool yes = true;
        const int32_t zero = 0;
        const String name("Quillory Games");
        const Vector2 size(800.0f, 450.0f);
        set.SetKeyValue<Rect>(kKeyGameWindowPosition, &position, true);
        set.SetKeyValue<Color>(Symbol("Background Color"), &background, true);
        set.SetKeyValue<bool>(kKeyWindowed, &no, true);
        set.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), &zero, true);
        set.SetKeyValue<bool>(Symbol("FX anti-aliasing"), &yes, true);
        set.SetKeyValue<int32_t>(Symbol("Texture Quality"), &zero, true);
        set.SetKeyValue<bool>(Symbol("Force software vertex processing"), &no, true);
        set.SetKeyValue<String>(kKeyGameWindowName, &name, true);
        set.SetKeyValue<bool>(Symbol("Lightmaps only"), &no, true);
        set.SetKeyValue<bool>(Symbol("Base Texture only"), &no, true);
        set.SetKeyValue<bool>(Symbol("Low Quality Render"), &no, true);
        set.SetKeyValue<bool>(Symbol("Progressive Mode"), &no, true);
        set.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &size, true);
        set.SetKeyValue<Vector2>(kKeyWindowSize, &size, true);
        set.SetKeyValue<Rect>(kKeyGameWindowPosition, &position, true);
        // Set after the fixed false above, so the caller's choice is the value the file ends up
        // with.
        set.SetKeyValue<bool>(kKeyWindowed, &windowed, true);
        set.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), &zero, true);
        written = Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                         eMetaOpSerialize, &stream) != eMetaOpFail;
        // Close stands first so that it runs even when serialising failed; the other order would
        // skip it.
        written = stream.Close() && written;
    }
    fileSys->SetFileWritable(kName, 2);
    return written;
}
