// InputPC: the PC input devices that window messages do not cover: one game
// pad (the first joystick or game controller found at start), polled once per
// frame into input events, and the virtual cursor that the pad's left stick
// moves while the joystick is switched off as a device of its own. Several
// raw mice have no counterpart on this platform: one mouse drives the one
// cursor through the window's messages.
#pragma once

#include <cstdint>

class InputPC {
public:
    // Opens the first pad that the name tests accept.
    static bool CreateGamePad();
    static void ReleaseGamePad();
    // Kept for the start-up order; there are no raw mice to register.
    static void RegisterRawMouse() {}
    // The per-frame work of InputMapper::Update.
    static void PollDevices();
    static void PollGamePad();

    static bool IsJoystickEnabled();
    static void EnableJoystick(bool enabled);
    static bool IsJoystickXbox();
    // Whether the game's cursor is the virtual one, which the pad's left
    // stick moves (the joystick switched off), rather than the mouse.
    static bool IsVirtualCursorTheCursor();

    static void GetVirtualCursorPos(float& x, float& y);
    static void SetVirtualCursorPos(float x, float y);
    static void SetCursorLimits(float minX, float minY, float maxX, float maxY);

    // The name tests of a found pad: an Xbox name, and whether the pad is
    // taken at all (a game controller, or any device with a Logitech name).
    struct PadKind {
        bool mbAccepted = false;
        bool mbXbox = false;
        bool mbLogitech = false;
    };
    static PadKind ClassifyPad(const char* productName, bool isGamepad);

    // A pad of SDL's virtual joystick kind (for the tests): six axes, twelve
    // buttons and one hat, named as given. Attach it before CreateGamePad.
    static bool AttachVirtualPad(const char* name, bool gamepad);
    static void DetachVirtualPads();
    // Axis values -32768..32767; hat values are hundredths of degrees, or
    // anything else for centred.
    static void SetVirtualPadAxis(int32_t axis, int32_t value);
    static void SetVirtualPadButton(int32_t button, bool down);
    static void SetVirtualPadHat(uint32_t hundredths);

    // The engine time (accumulated frame time) that the double press of
    // "Xbox A" is measured with; set by the frame loop's owner.
    static void SetTimeSource(float (*timeSource)());
};
