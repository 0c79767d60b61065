/*
 * Turns window messages into raw input events and decides, by mode, whether the game gets input
 * and who draws the cursor. A message enters at GameWindow_GameMode, which passes it to the mode
 * at mCurrent; a false answer goes back to the caller as unhandled. The play mode converts client
 * pixels to normalized coordinates, looks up an agent for button and wheel events and queues the
 * result in InputMapper. The modes hold no fields of their own: they act on InputMapper's
 * game-input switch, and the play mode also on the current window's cursor flag, where 0 lets the
 * engine draw its cursors.
 */
#include "platform/GameWindowModes.h"

#include "platform/InputMapper.h"
#include "platform/InputPC.h"
#include "platform/PlatformInputMapper.h"

#include <new>

// ---- Play mode -----------------------------------------------------------------

void GameWindow_PlayMode::Activate()
{
    InputMapper::SetGameInputEnabled(true);
    if (GameWindow* window = GameWindow::GetCurrent())
        window->SetSystemCursorFlag(0);
}

// Hands the pointer back to the system: with the flag at 1, OnRender no longer draws the engine's
// cursors.
void GameWindow_PlayMode::Deactivate()
{
    InputMapper::SetGameInputEnabled(false);
    if (GameWindow* window = GameWindow::GetCurrent())
        window->SetSystemCursorFlag(1);
}

void GameWindow_PlayMode::OnRender()
{
    GameWindow* window = GameWindow::GetCurrent();
    if (window != nullptr && window->GetSystemCursorFlag() == 0 && GameWindow::GetHooks().mpDrawCursors != nullptr)
        GameWindow::GetHooks().mpDrawCursors();
}

bool GameWindow_PlayMode::ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId)
{
    if (mapId != 0)
        return false;
    // Null when no window is current. queueMouse uses the pointer unchecked, so each case tests it
    // before calling.
    auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
    // A mouse event: capture change, position, agent, then the event. A
    // button acts where it went down (its message's point): the mouse may
    // have moved on by the time the message is read. The game pad's
    // virtual cursor, when it is the cursor, is where its clicks are.
    auto queueMouse = [window, &message](int32_t code, int32_t kind) {
        GameWindow::Point pixels = window->GetCursorPos(0);
        if (!InputPC::IsVirtualCursorTheCursor()) {
            pixels.mX = PointParamX(message.mLParam);
            pixels.mY = PointParamY(message.mLParam);
        }
        float x = 0.0f;
        float y = 0.0f;
        GameWindow::ScreenToNormalized(pixels.mX, pixels.mY, x, y);
        Agent* agent = GameWindow::GetAgentAtScreenPos(pixels.mX, pixels.mY, 1);
        InputMapper::QueueRawEvent(code, kind, x, y, agent, -1, nullptr);
    };
    switch (message.mMessage) {
    case eWM_Activate:
        // Only gaining activation clears the flag; losing it changes nothing here but still counts
        // as handled.
        if (message.mWParam != 0 && window != nullptr)
            window->SetSystemCursorFlag(0);
        break;
    case eWM_Input:
        // Several raw mice have no counterpart here: one mouse drives the
        // one cursor through the messages below.
        break;
    case eWM_KeyDown:
        // Auto-repeat sets the previous-state bit, so a held key queues one Begin and not a stream
        // of them.
        if ((message.mLParam & kKeyPreviousStateBit) == 0)
            InputMapper::QueueRawEvent(PlatformInputMapper::VirtualKeyToInputCode(int32_t(message.mWParam)),
                                       eInputEvent_Begin, 0.0f, 0.0f, nullptr, -1, nullptr);
        break;
    case eWM_KeyUp:
        // The bit is not tested here: the window system sets it on every release, so a test would
        // drop them all.
        InputMapper::QueueRawEvent(PlatformInputMapper::VirtualKeyToInputCode(int32_t(message.mWParam)),
                                   eInputEvent_End, 0.0f, 0.0f, nullptr, -1, nullptr);
        break;
    case eWM_MouseMove:
        if (window != nullptr && window->IsActive()) {
            float x = 0.0f;
            float y = 0.0f;
            GameWindow::ScreenToNormalized(PointParamX(message.mLParam), PointParamY(message.mLParam), x, y);
            InputMapper::QueueRawEvent(eInputCode_MouseMove, eInputEvent_Begin, x, y, nullptr, -1, nullptr);
            window->TrackMouseLeave();
            // Undoes the 1 set when the pointer left the window.
            window->SetSystemCursorFlag(0);
        }
        break;
    case eWM_MouseLeave:
        if (window != nullptr) {
            InputMapper::QueueRawEvent(eInputCode_MouseMove, eInputEvent_End, 0.0f, 0.0f, nullptr, -1, nullptr);
            window->SetSystemCursorFlag(1);
        }
        break;
    case eWM_LButtonDown:
        if (window != nullptr) {
            // Capture keeps mouse messages coming while the button is held, so a release outside
            // the window still arrives and ends the press.
            window->SetCapture();
            queueMouse(eInputCode_MouseLeftButton, eInputEvent_Begin);
        }
        break;
    case eWM_LButtonUp:
        if (window != nullptr) {
            window->ReleaseCapture();
            queueMouse(eInputCode_MouseLeftButton, eInputEvent_End);
        }
        break;
    case eWM_LButtonDblClk:
        if (window != nullptr) {
            // This message replaces the second press, so capture is taken here too. A double click
            // queues left Begin, left End, double-left End, left End.
            window->SetCapture();
            queueMouse(eInputCode_MouseDoubleLeftButton, eInputEvent_End);
        }
        break;
    case eWM_RButtonDown:
    case eWM_RButtonUp:
        if (window != nullptr)
            queueMouse(eInputCode_MouseRightButton,
                       message.mMessage == eWM_RButtonDown ? eInputEvent_Begin : eInputEvent_End);
        break;
    case eWM_MButtonDown:
    case eWM_MButtonUp:
        if (window != nullptr)
            queueMouse(eInputCode_MouseMiddleButton,
                       message.mMessage == eWM_MButtonDown ? eInputEvent_Begin : eInputEvent_End);
        break;
    case eWM_MouseWheel:
        if (window != nullptr) {
            // The wheel amount is a signed 16-bit value read as unsigned: 120 stays 120 and means
            // up, -120 becomes 65416 and means down. Only the direction is used, one event per
            // message.
            const uint32_t delta = uint32_t((message.mWParam >> 16) & 0xFFFF);
            queueMouse(delta <= 32766 ? eInputCode_MouseWheelUp : eInputCode_MouseWheelDown, eInputEvent_End);
        }
        break;
    default:
        return false;
    }
    // Reached even when nothing was queued, as for a move over an inactive window.
    result = 1;
    return true;
}

// ---- System-message mode -------------------------------------------------------------

void GameWindow_SystemMessageMode::Activate()
{
    InputMapper::SetGameInputEnabled(false);
}

void GameWindow_SystemMessageMode::Deactivate()
{
    InputMapper::SetGameInputEnabled(true);
}

bool GameWindow_SystemMessageMode::ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId)
{
    // Key releases are swallowed; every other message, presses included, is left unhandled.
    if (mapId != 0 || message.mMessage != eWM_KeyUp)
        return false;
    result = 1;
    return true;
}

// ---- Game mode ---------------------------------------------------------------------

GameWindow_GameMode::GameWindow_GameMode()
{
    // Slot eModeNone stays null, as does a slot whose allocation fails; the forwarding calls then
    // do nothing. No mode is activated here, although mCurrent already names the play mode.
    mpModes[eModePlay] = new (std::nothrow) GameWindow_PlayMode();
    mpModes[eModeSystemMessage] = new (std::nothrow) GameWindow_SystemMessageMode();
}

GameWindow_GameMode::~GameWindow_GameMode()
{
    // The modes are deleted without Deactivate, so the input switch and cursor flag keep their
    // last state.
    for (CGameWinMessageMap*& mode : mpModes) {
        delete mode;
        mode = nullptr;
    }
}

CGameWinMessageMap* GameWindow_GameMode::Current() const
{
    // SetMode stores any index, so the range is checked here: -1 or 3 gives null.
    return mCurrent >= 0 && mCurrent < eModeCount ? mpModes[mCurrent] : nullptr;
}

void GameWindow_GameMode::SetMode(int32_t index)
{
    // On a new object SetMode(eModePlay) ends here, so the first activation has to come from a
    // direct Activate call.
    if (index == mCurrent)
        return;
    // Both calls act on the mode at mCurrent, so the assignment must stay between them.
    Deactivate();
    mCurrent = index;
    Activate();
}

void GameWindow_GameMode::Activate()
{
    if (CGameWinMessageMap* mode = Current())
        mode->Activate();
}

void GameWindow_GameMode::Deactivate()
{
    if (CGameWinMessageMap* mode = Current())
        mode->Deactivate();
}

void GameWindow_GameMode::OnRender()
{
    if (CGameWinMessageMap* mode = Current())
        mode->OnRender();
}

void GameWindow_GameMode::OnPresent()
{
    if (CGameWinMessageMap* mode = Current())
        mode->OnPresent();
}

void GameWindow_GameMode::SpareHookA()
{
    if (CGameWinMessageMap* mode = Current())
        mode->SpareHookA();
}

void GameWindow_GameMode::SpareHookB()
{
    if (CGameWinMessageMap* mode = Current())
        mode->SpareHookB();
}

bool GameWindow_GameMode::ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId)
{
    CGameWinMessageMap* mode = Current();
    return mode != nullptr && mode->ProcessWindowMessage(message, result, mapId);
}
