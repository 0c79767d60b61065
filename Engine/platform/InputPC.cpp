/*
 * Polls one SDL joystick and turns the differences from the previous poll into events on
 * InputMapper's queue. CreateGamePad opens the pad, and until then PollGamePad returns at once;
 * each poll reads a fresh PadState, shapes sticks and trigger, and then compares axes, buttons and
 * hat with the values kept in the one InputPCState. With the joystick switched off, the left stick
 * moves a virtual cursor instead of queueing stick events. The virtual pad functions feed values
 * in through SDL, so they pass through the same polling path as a real device.
 */
#include "platform/InputPC.h"

#include "core/Console.h"
#include "platform/GameWindow.h"
#include "platform/InputMapper.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// The pad's state in the layout the button tables and axis rules are
// written for: six axes 0..65535, 128 button bytes (high bit: pressed) and
// one hat in hundredths of degrees (anything outside the direction sets is
// centred).
struct PadState {
    int32_t mAxes[6] = {};
    uint8_t mButtons[128] = {};
    uint32_t mHat = 0;
};

// This value is in none of the direction sets, so a centred hat holds no direction down.
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
// About 0.275 of the stick's travel.
constexpr float kDefaultDeadZone = 9000.0f / 32767.0f;

struct InputPCState {
    bool mbJoystickEnabled = true;
    float mVirtualX = 640.0f;
    float mVirtualY = 480.0f;
    float mMinX = 0.0f;
    float mMinY = 0.0f;
    float mMaxX = 1280.0f;
    float mMaxY = 960.0f;
    float mLeftDeadZone = kDefaultDeadZone;
    float mRightDeadZone = kDefaultDeadZone;
    SDL_Joystick* mpPad = nullptr;
    bool mbFound = false;
    bool mbXbox = false;
    bool mbLogitech = false;
    PadState mPrevious;
    float mLastTrigger = 0.0f;
    float mLastLeftX = 0.0f;
    float mLastLeftY = 0.0f;
    float mLastRightX = 0.0f;
    float mLastRightY = 0.0f;
    float mLastVirtualX = 0.0f;
    float mLastVirtualY = 0.0f;
    // Time of the press that a second one may pair with; negative when no press is waiting.
    float mLastAPressTime = -1.0f;
    float (*mpTimeSource)() = nullptr;
};

InputPCState& State()
{
    static InputPCState sState;
    return sState;
}

bool ContainsNoCase(const char* text, const char* part)
{
    std::string a(text != nullptr ? text : "");
    std::string b(part);
    auto lower = [](std::string& s) {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(a);
    lower(b);
    return a.find(b) != std::string::npos;
}

// Maps 0..65535 to -1..1 through the high byte: 0 gives -1 and 65535 gives 1. The middle, 32768,
// becomes byte 128 and about 0.004 rather than 0, which the default dead zone swallows.
float StickValue(int32_t axis)
{
    const int32_t byte = axis >> 8;
    return (float(byte) / 255.0f - 0.5f) * 2.0f;
}

// Rescales what lies beyond the dead zone so that the output starts at 0 at its edge and still
// reaches 1 at full travel. With d = 0.25, an input of 0.625 gives 0.375 / 0.75 = 0.5. d must stay
// below 1.
float ApplyDeadZone(float v, float d)
{
    if (v > d)
        return (v - d) / (1.0f - d);
    if (v < -d)
        return (v + d) / (1.0f - d);
    return 0.0f;
}

uint32_t HatToHundredths(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kHatCentred;
    }
}

// False for a null or detached pad, with the state left untouched.
bool ReadPad(SDL_Joystick* pad, PadState& state)
{
    if (pad == nullptr || !SDL_JoystickGetAttached(pad))
        return false;
    const int axes = std::min(SDL_JoystickNumAxes(pad), 6);
    // SDL's signed range is shifted up to 0..65535; an axis the pad lacks reads as the centre, not
    // as 0, which would be full deflection.
    for (int i = 0; i < 6; ++i)
        state.mAxes[i] = i < axes ? int32_t(SDL_JoystickGetAxis(pad, i)) + 32768 : 32768;
    // Real buttons stop at byte 63, which keeps bytes 64 and 65 free for the presses PollGamePad
    // derives from the trigger axis.
    const int buttons = std::min(SDL_JoystickNumButtons(pad), 64);
    for (int i = 0; i < buttons; ++i)
        state.mButtons[i] = SDL_JoystickGetButton(pad, i) != 0 ? 0x80 : 0;
    state.mHat = SDL_JoystickNumHats(pad) > 0 ? HatToHundredths(SDL_JoystickGetHat(pad, 0)) : kHatCentred;
    return true;
}

struct ButtonSlot {
    int32_t mByte;
    int32_t mCode;
};

// Bytes 64 and 65 are not buttons of the device: PollGamePad sets them from the trigger axis.
constexpr ButtonSlot kGamepadButtons[] = {{0, 4352}, {1, 4353},  {2, 4354},  {3, 4355},   {4, 4356},
                                          {5, 4357}, {6, 4361},  {7, 4360},  {8, 4362},   {9, 4363},
                                          {64, 4358}, {65, 4359}};
// Here codes 4358 and 4359 come from real buttons 6 and 7, so nothing is derived from an axis.
constexpr ButtonSlot kLogitechButtons[] = {{0, 4354}, {1, 4352}, {2, 4353}, {3, 4355},  {4, 4356},   {5, 4357},
                                           {6, 4358}, {7, 4359}, {8, 4361}, {9, 4360}, {10, 4362}, {11, 4363}};

// Position and agent are taken at the moment of queueing, so the event keeps the place where the
// cursor was then. Platform codes go through the mapping table, and others are queued as they are.
void QueueAtCursor(int32_t code, int32_t kind, bool platform)
{
    float x = 0.0f;
    float y = 0.0f;
    GameWindow::GetCursorPosNormalized(0, x, y);
    Agent* agent = GameWindow::GetAgentAtCursorPos(0, 1);
    if (platform)
        InputMapper::QueuePlatformEvent(code, kind, x, y, agent, -1, nullptr);
    else
        InputMapper::QueueRawEvent(code, kind, x, y, agent, -1, nullptr);
}

// The pad is read whether or not the window has the focus, as a device
// without a cooperative level is.
void AllowBackgroundInput()
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

bool HatIn(uint32_t hat, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), hat) != set.end();
}

} // namespace

// The Logitech layout applies only to a device not recognised as a game controller; a recognised
// pad with a Logitech name uses the ordinary layout. The Xbox flag alone does not get a pad
// accepted.
InputPC::PadKind InputPC::ClassifyPad(const char* productName, bool isGamepad)
{
    PadKind kind;
    kind.mbXbox = ContainsNoCase(productName, "XBOX 360 For Windows") || ContainsNoCase(productName, "XUSB Gamepad");
    if (isGamepad) {
        kind.mbAccepted = true;
    } else if (ContainsNoCase(productName, "Logitech")) {
        kind.mbAccepted = true;
        kind.mbLogitech = true;
    }
    return kind;
}

bool InputPC::CreateGamePad()
{
    InputPCState& state = State();
    // A pad that is already open counts as success, and no new search is made.
    if (state.mpPad != nullptr)
        return true;
    AllowBackgroundInput();
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        const bool gamepad = SDL_IsGameController(i) || SDL_JoystickGetDeviceType(i) == SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        const PadKind kind = ClassifyPad(SDL_JoystickNameForIndex(i), gamepad);
        if (!kind.mbAccepted)
            continue;
        SDL_Joystick* pad = SDL_JoystickOpen(i);
        // A pad that cannot be opened does not end the search; the next one is tried.
        if (pad == nullptr)
            continue;
        state.mpPad = pad;
        state.mbFound = true;
        state.mbXbox = kind.mbXbox;
        state.mbLogitech = kind.mbLogitech;
        ConsoleLog(2) << "DirectInput - Found gamepad controller\n";
        return true;
    }
    return false;
}

void InputPC::ReleaseGamePad()
{
    InputPCState& state = State();
    if (state.mpPad != nullptr)
        SDL_JoystickClose(state.mpPad);
    float (*timeSource)() = state.mpTimeSource;
    // Resets everything, even with no pad open: the joystick is enabled again and the virtual
    // cursor, its limits and the dead zones return to their defaults. Only the time source is
    // carried over.
    state = InputPCState();
    state.mpTimeSource = timeSource;
}

void InputPC::PollDevices()
{
    PollGamePad();
}

void InputPC::PollGamePad()
{
    InputPCState& state = State();
    if (state.mpPad == nullptr)
        return;
    // Refreshes SDL's view of the device; without it the reads below could return old values.
    SDL_JoystickUpdate();
    PadState now;
    if (!ReadPad(state.mpPad, now))
        return;

    const float leftX = ApplyDeadZone(StickValue(now.mAxes[0]), state.mLeftDeadZone);
    const float leftY = ApplyDeadZone(StickValue(now.mAxes[1]), state.mLeftDeadZone);
    // The right stick is on axes 2 and 5 in the Logitech layout and on 3 and 4 otherwise, where
    // axis 2 is the trigger.
    const float rightX =
        ApplyDeadZone(StickValue(state.mbLogitech ? now.mAxes[2] : now.mAxes[3]), state.mRightDeadZone);
    const float rightY =
        ApplyDeadZone(StickValue(state.mbLogitech ? now.mAxes[5] : now.mAxes[4]), state.mRightDeadZone);
    float trigger = 0.0f;
    if (!state.mbLogitech) {
        // One axis serves both triggers, with the sign reversed: 65535 gives -1 and sets byte 64,
        // 0 gives 1 and sets byte 65. Near the centre neither byte is set.
        trigger = (float(now.mAxes[2] >> 8) / 255.0f - 0.5f) * -2.0f;
        now.mButtons[64] = trigger < -0.5f ? 0x80 : 0;
        now.mButtons[65] = trigger > 0.5f ? 0x80 : 0;
    }

    // Exact comparison works because the values come from whole byte steps, so an unmoved axis
    // gives the identical float.
    if (trigger != state.mLastTrigger) {
        InputMapper::QueueRawEvent(eInputCode_TriggerMove, eInputEvent_Begin, trigger, 0.0f, nullptr, -1, nullptr);
        state.mLastTrigger = trigger;
    }
    if (state.mbJoystickEnabled) {
        if (leftX != state.mLastLeftX || leftY != state.mLastLeftY) {
            // SDL's vertical axis grows downward; the negation makes up positive for the receiver.
            InputMapper::QueueRawEvent(eInputCode_LeftStickMove, eInputEvent_Begin, leftX, -leftY, nullptr, -1,
                                       nullptr);
            state.mLastLeftX = leftX;
            state.mLastLeftY = leftY;
        }
        if (rightX != state.mLastRightX || rightY != state.mLastRightY) {
            InputMapper::QueueRawEvent(eInputCode_RightStickMove, eInputEvent_Begin, rightX, -rightY, nullptr, -1,
                                       nullptr);
            state.mLastRightX = rightX;
            state.mLastRightY = rightY;
        }
    } else {
        // Full deflection moves the cursor 8 units per poll, whatever the frame time: from 640 to
        // 648, then clamped to the limits. Y is not negated here, so pushing the stick down raises
        // it.
        state.mVirtualX = std::min(std::max(state.mVirtualX + 8.0f * leftX, state.mMinX), state.mMaxX);
        state.mVirtualY = std::min(std::max(state.mVirtualY + 8.0f * leftY, state.mMinY), state.mMaxY);
        if (state.mVirtualX != state.mLastVirtualX || state.mVirtualY != state.mLastVirtualY) {
            state.mLastVirtualX = state.mVirtualX;
            state.mLastVirtualY = state.mVirtualY;
            InputMapper::QueueRawEvent(eInputCode_MouseMove, eInputEvent_Begin, state.mVirtualX, state.mVirtualY,
                                       nullptr, -1, nullptr);
        }
    }

    const ButtonSlot* slots = state.mbLogitech ? kLogitechButtons : kGamepadButtons;
    const size_t count = state.mbLogitech ? std::size(kLogitechButtons) : std::size(kGamepadButtons);
    for (size_t i = 0; i < count; ++i) {
        const int32_t byte = slots[i].mByte;
        if (now.mButtons[byte] == state.mPrevious.mButtons[byte])
            continue;
        const bool pressed = (now.mButtons[byte] & 0x80) != 0;
        // Stored before the double press test, whose continue would otherwise leave the same press
        // to be seen again at the next poll.
        state.mPrevious.mButtons[byte] = now.mButtons[byte];
        if (slots[i].mCode == 4352 && pressed) {
            const float time = state.mpTimeSource != nullptr ? state.mpTimeSource() : 0.0f;
            // A second press within 0.35 of the first becomes a double click and queues no begin
            // event of its own: presses at 2.0 and 2.3 pair, while one at 2.4 starts a new wait.
            // Resetting the time keeps a third press from pairing with the second.
            if (state.mLastAPressTime >= 0.0f && time - state.mLastAPressTime <= 0.35f) {
                QueueAtCursor(eInputCode_MouseDoubleLeftButton, eInputEvent_End, false);
                state.mLastAPressTime = -1.0f;
                continue;
            }
            state.mLastAPressTime = time;
        }
        QueueAtCursor(slots[i].mCode, pressed ? eInputEvent_Begin : eInputEvent_End, true);
    }

    if (now.mHat != state.mPrevious.mHat) {
        struct Direction {
            std::initializer_list<uint32_t> mSet;
            int32_t mCode;
        };
        // Diagonals belong to two sets, so 4500 holds both 4366 and 4365. Going from 0 to 4500
        // begins 4365 without ending 4366; going on to 9000 then ends 4366.
        const Direction directions[] = {{{0, 4500, 31500}, 4366},
                                        {{13500, 18000, 22500}, 4367},
                                        {{4500, 9000, 13500}, 4365},
                                        {{22500, 27000, 31500}, 4364}};
        for (const Direction& direction : directions) {
            const bool was = HatIn(state.mPrevious.mHat, direction.mSet);
            const bool is = HatIn(now.mHat, direction.mSet);
            if (was != is)
                QueueAtCursor(direction.mCode, is ? eInputEvent_Begin : eInputEvent_End, true);
        }
        state.mPrevious.mHat = now.mHat;
    }
}

bool InputPC::IsJoystickEnabled()
{
    return State().mbJoystickEnabled;
}

void InputPC::EnableJoystick(bool enabled)
{
    State().mbJoystickEnabled = enabled;
}

bool InputPC::IsVirtualCursorTheCursor()
{
    return !State().mbJoystickEnabled;
}

bool InputPC::IsJoystickXbox()
{
    return State().mbFound && State().mbXbox;
}

void InputPC::GetVirtualCursorPos(float& x, float& y)
{
    x = State().mVirtualX;
    y = State().mVirtualY;
}

void InputPC::SetVirtualCursorPos(float x, float y)
{
    // Not clamped here. With the joystick off, the next poll that reads the pad applies the limits
    // and queues a move if the position changed.
    State().mVirtualX = x;
    State().mVirtualY = y;
}

void InputPC::SetCursorLimits(float minX, float minY, float maxX, float maxY)
{
    InputPCState& state = State();
    state.mMinX = minX;
    state.mMinY = minY;
    state.mMaxX = maxX;
    state.mMaxY = maxY;
}

namespace {

int sVirtualPadIndex = -1;
SDL_Joystick* spVirtualPad = nullptr;

// Prefers the pad the engine has opened and falls back to the handle held since attaching, so
// values can be set before CreateGamePad.
SDL_Joystick* VirtualPad()
{
    return State().mpPad != nullptr ? State().mpPad : spVirtualPad;
}

} // namespace

bool InputPC::AttachVirtualPad(const char* name, bool gamepad)
{
    AllowBackgroundInput();
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = uint16_t(gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN);
    desc.naxes = 6;
    desc.nbuttons = 12;
    desc.nhats = 1;
    desc.name = name;
    sVirtualPadIndex = SDL_JoystickAttachVirtualEx(&desc);
    if (sVirtualPadIndex < 0)
        return false;
    // Held open so that its values can be set before the engine opens it.
    spVirtualPad = SDL_JoystickOpen(sVirtualPadIndex);
    return spVirtualPad != nullptr;
}

void InputPC::DetachVirtualPads()
{
    // SDL counts opens of a device, so the engine's handle and the one held here are each closed
    // before the device is detached.
    ReleaseGamePad();
    if (spVirtualPad != nullptr)
        SDL_JoystickClose(spVirtualPad);
    spVirtualPad = nullptr;
    if (sVirtualPadIndex >= 0)
        SDL_JoystickDetachVirtual(sVirtualPadIndex);
    sVirtualPadIndex = -1;
}

void InputPC::SetVirtualPadAxis(int32_t axis, int32_t value)
{
    // Clamped before narrowing: 40000 would otherwise wrap to -25536 and swing the axis the other
    // way.
    if (SDL_Joystick* pad = VirtualPad())
        SDL_JoystickSetVirtualAxis(pad, axis, int16_t(std::clamp(value, -32768, 32767)));
}

void InputPC::SetVirtualPadButton(int32_t button, bool down)
{
    if (SDL_Joystick* pad = VirtualPad())
        SDL_JoystickSetVirtualButton(pad, button, down ? 1 : 0);
}

void InputPC::SetVirtualPadHat(uint32_t hundredths)
{
    // Reverses HatToHundredths; a value between the eight steps, such as 4600, centres the hat.
    uint8_t hat = SDL_HAT_CENTERED;
    switch (hundredths) {
    case 0: hat = SDL_HAT_UP; break;
    case 4500: hat = SDL_HAT_RIGHTUP; break;
    case 9000: hat = SDL_HAT_RIGHT; break;
    case 13500: hat = SDL_HAT_RIGHTDOWN; break;
    case 18000: hat = SDL_HAT_DOWN; break;
    case 22500: hat = SDL_HAT_LEFTDOWN; break;
    case 27000: hat = SDL_HAT_LEFT; break;
    case 31500: hat = SDL_HAT_LEFTUP; break;
    default: break;
    }
    if (SDL_Joystick* pad = VirtualPad())
        SDL_JoystickSetVirtualHat(pad, 0, hat);
}

void InputPC::SetTimeSource(float (*timeSource)())
{
    State().mpTimeSource = timeSource;
}
