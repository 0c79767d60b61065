// WindowMessage: a window message in the form the game window's handlers
// take (the message number and its two parameters, with the system's
// numbering and packing), whatever the window system below produces.
#pragma once

#include <cstdint>

struct WindowMessage {
    uint32_t mMessage = 0;
    uint64_t mWParam = 0;
    int64_t mLParam = 0;
};

enum WindowMessageId : uint32_t {
    eWM_Create = 0x0001,
    eWM_Destroy = 0x0002,
    eWM_Move = 0x0003,
    eWM_Size = 0x0005,
    eWM_Activate = 0x0006,
    eWM_Close = 0x0010,
    eWM_Quit = 0x0012,
    eWM_ActivateApp = 0x001C,
    eWM_SetCursor = 0x0020,
    eWM_Input = 0x00FF,
    eWM_KeyDown = 0x0100,
    eWM_KeyUp = 0x0101,
    eWM_SysKeyDown = 0x0104,
    eWM_SysKeyUp = 0x0105,
    eWM_MouseMove = 0x0200,
    eWM_LButtonDown = 0x0201,
    eWM_LButtonUp = 0x0202,
    eWM_LButtonDblClk = 0x0203,
    eWM_RButtonDown = 0x0204,
    eWM_RButtonUp = 0x0205,
    eWM_RButtonDblClk = 0x0206,
    eWM_MButtonDown = 0x0207,
    eWM_MButtonUp = 0x0208,
    eWM_MButtonDblClk = 0x0209,
    eWM_MouseWheel = 0x020A,
    eWM_XButtonDown = 0x020B,
    eWM_XButtonUp = 0x020C,
    eWM_PowerBroadcast = 0x0218,
    eWM_ExitSizeMove = 0x0232,
    eWM_MouseLeave = 0x02A3,
};

// Bit 30 of a key message's second parameter: the key was already down.
constexpr int64_t kKeyPreviousStateBit = int64_t(1) << 30;

// The packing of mouse positions: x in the low word, y in the high word,
// each a signed 16-bit number.
inline int64_t MakePointParam(int32_t x, int32_t y)
{
    return int64_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)));
}
inline int32_t PointParamX(int64_t param)
{
    return int16_t(uint16_t(param & 0xFFFF));
}
inline int32_t PointParamY(int64_t param)
{
    return int16_t(uint16_t((param >> 16) & 0xFFFF));
}
