#include "platform/GameWindowSDL.h"

#include "core/Console.h"
#include "core/Thread.h"
#include "core/WindowPlacement.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/os/OsThread.h"
#include "platform/gfx/WindowX11.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsPlayerTexts.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool sbInitialized = false;
bool sbHeadless = false;
// The display went away under the game: it ends as on a hang-up, and the
// player is told once. Called on the thread whose call to the display met
// the loss: the window system's, the main thread.
void OnDisplayLost()
{
    static bool sbSaid = false;
    if (sbSaid)
        return;
    sbSaid = true;
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextDisplayLost).c_str() << "\n";
    OS::EndAsOnHangUp();
}
// How long a display that refuses the game is tried again.
constexpr uint32_t kDisplayOpenWaitMs = 2000;
// The system's cursor display count: shown while it is 0 or more.
int32_t sCursorCount = 0;

bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool DriverIsHeadless()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

struct ScancodeKey {
    int32_t mScancode;
    int32_t mVirtualKey;
};

// Left and right modifier keys give the generic code, as the system's key
// messages do.
constexpr ScancodeKey kKeys[] = {
    {SDL_SCANCODE_RETURN, 13},       {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},           {SDL_SCANCODE_SPACE, 32},        {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 187},      {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220},   {SDL_SCANCODE_SEMICOLON, 186},   {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192},       {SDL_SCANCODE_COMMA, 188},       {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},       {SDL_SCANCODE_CAPSLOCK, 20},     {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_SCROLLLOCK, 145},  {SDL_SCANCODE_PAUSE, 19},        {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_HOME, 36},         {SDL_SCANCODE_PAGEUP, 33},       {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_END, 35},          {SDL_SCANCODE_PAGEDOWN, 34},     {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_DOWN, 40},         {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_KP_DIVIDE, 111},  {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_MINUS, 109},    {SDL_SCANCODE_KP_PLUS, 107},     {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_KP_0, 96},         {SDL_SCANCODE_KP_PERIOD, 110},   {SDL_SCANCODE_NONUSBACKSLASH, 226},
    {SDL_SCANCODE_APPLICATION, 93},  {SDL_SCANCODE_CLEAR, 12},        {SDL_SCANCODE_LCTRL, 17},
    {SDL_SCANCODE_LSHIFT, 16},       {SDL_SCANCODE_LALT, 18},         {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RCTRL, 17},        {SDL_SCANCODE_RSHIFT, 16},       {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_RGUI, 92},
};

WindowMessage Message(uint32_t id, uint64_t wParam, int64_t lParam)
{
    WindowMessage message;
    message.mMessage = id;
    message.mWParam = wParam;
    message.mLParam = lParam;
    return message;
}

int32_t MouseMessage(const SDL_MouseButtonEvent& button, WindowMessage* out)
{
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    // The second press of a double click arrives as the double-click
    // message instead of a press.
    const bool doubleClick = down && button.clicks >= 2 && button.clicks % 2 == 0;
    uint32_t id = 0;
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        id = down ? (doubleClick ? eWM_LButtonDblClk : eWM_LButtonDown) : eWM_LButtonUp;
        break;
    case SDL_BUTTON_RIGHT:
        id = down ? (doubleClick ? eWM_RButtonDblClk : eWM_RButtonDown) : eWM_RButtonUp;
        break;
    case SDL_BUTTON_MIDDLE:
        id = down ? (doubleClick ? eWM_MButtonDblClk : eWM_MButtonDown) : eWM_MButtonUp;
        break;
    default:
        id = down ? eWM_XButtonDown : eWM_XButtonUp;
        break;
    }
    out[0] = Message(id, 0, MakePointParam(button.x, button.y));
    return 1;
}

} // namespace

// ---- Window system ----------------------------------------------------------------------

bool WindowSystem::Initialize()
{
    if (sbInitialized)
        return true;
    // Windows and their events belong to the main thread.
    if (!IsMainThread())
        return false;
    // Ours, not SDL's: SDL leaves a signal alone whose handler is set.
    OS::CatchEndSignals();
    if (!HasDisplay() && std::getenv("SDL_VIDEODRIVER") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // A display that refuses a client for a moment (its server starting, or
    // starting over after its last client left) is tried again, as the
    // launcher's display check does: the launcher and the game see the same
    // display.
    const auto start = [](void*) { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; };
    if (!(HasDisplay() ? OS::RetryFor(kDisplayOpenWaitMs, 50, start, nullptr) : start(nullptr))) {
        // A display that cannot be opened: run without one.
        ConsoleLog(1) << "WindowSystem::Initialize: " << SDL_GetError() << ", running without a display\n";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
    }
    sbInitialized = true;
    sbHeadless = DriverIsHeadless();
    sCursorCount = 0;
    if (!sbHeadless)
        WatchX11DisplayLoss(&OnDisplayLost);
    return true;
}

void WindowSystem::Shutdown()
{
    if (!sbInitialized)
        return;
    sbInitialized = false;
    // A display that is gone is not closed: Xlib's close of it (its sync)
    // ends the process, and the process is ending anyway.
    if (IsX11DisplayLost())
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // All of SDL: its connections to the desktop's services go only then.
    SDL_Quit();
}

bool WindowSystem::IsInitialized()
{
    return sbInitialized;
}

bool WindowSystem::IsHeadless()
{
    return sbHeadless;
}

int32_t WindowSystem::ScancodeToVirtualKey(int32_t scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0)
        return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return 112 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return 97 + (scancode - SDL_SCANCODE_KP_1);
    for (const ScancodeKey& key : kKeys) {
        if (key.mScancode == scancode)
            return key.mVirtualKey;
    }
    return 0;
}

int32_t WindowSystem::TranslateEvent(const void* sdlEvent, WindowMessage* out)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int32_t key = ScancodeToVirtualKey(event.key.keysym.scancode);
        if (key == 0)
            return 0;
        const bool down = event.type == SDL_KEYDOWN;
        // Alt, and keys pressed with Alt held, are system keys.
        const bool system = key == 18 || (event.key.keysym.mod & KMOD_ALT) != 0;
        const uint32_t id = system ? (down ? eWM_SysKeyDown : eWM_SysKeyUp) : (down ? eWM_KeyDown : eWM_KeyUp);
        const int64_t lParam = 1 | (event.key.repeat != 0 || !down ? kKeyPreviousStateBit : 0);
        out[0] = Message(id, uint64_t(key), lParam);
        return 1;
    }
    case SDL_MOUSEMOTION:
        out[0] = Message(eWM_MouseMove, 0, MakePointParam(event.motion.x, event.motion.y));
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return MouseMessage(event.button, out);
    case SDL_MOUSEWHEEL: {
        int32_t steps = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            steps = -steps;
        if (steps == 0)
            return 0;
        const uint16_t delta = uint16_t(int16_t(steps > 0 ? 120 : -120));
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        out[0] = Message(eWM_MouseWheel, uint64_t(delta) << 16, MakePointParam(x, y));
        return 1;
    }
    // The game ends as when a script quits it, with its preferences and
    // shutdown callbacks.
    case SDL_QUIT:
        out[0] = Message(eWM_Quit, 0, 0);
        return 1;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
            out[0] = Message(eWM_MouseLeave, 0, 0);
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out[0] = Message(eWM_ActivateApp, 1, 0);
            out[1] = Message(eWM_Activate, 1, 0);
            return 2;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out[0] = Message(eWM_ActivateApp, 0, 0);
            out[1] = Message(eWM_Activate, 0, 0);
            return 2;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out[0] = Message(eWM_Size, 0, MakePointParam(event.window.data1, event.window.data2));
            return 1;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_MOVED:
            // The move or resize is over once the system reports it.
            out[0] = Message(event.window.event == SDL_WINDOWEVENT_MOVED ? eWM_Move : eWM_Size, 0, 0);
            out[1] = Message(eWM_ExitSizeMove, 0, 0);
            return 2;
        case SDL_WINDOWEVENT_CLOSE:
            out[0] = Message(eWM_Close, 0, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

void WindowSystem::PollMessages(void (*post)(const WindowMessage& message))
{
    if (!sbInitialized)
        return;
    SDL_Event event;
    WindowMessage messages[2];
    while (SDL_PollEvent(&event) == 1) {
        const int32_t count = TranslateEvent(&event, messages);
        for (int32_t i = 0; i < count && post != nullptr; ++i)
            post(messages[i]);
    }
    if (IsX11DisplayLost())
        FailRequestsOnLostDisplay();
    // An end signal quits the game as SDL_QUIT does.
    if (OS::TakeNewEndSignal() && post != nullptr)
        post(Message(eWM_Quit, 0, 0));
}

void WindowSystem::WaitForMessage(int32_t timeoutMs)
{
    if (!sbInitialized || sbHeadless)
        return;
    SDL_WaitEventTimeout(nullptr, timeoutMs);
}

int32_t WindowSystem::ShowSystemCursor(bool show)
{
    sCursorCount += show ? 1 : -1;
    if (sbInitialized)
        SDL_ShowCursor(sCursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return sCursorCount;
}

bool WindowSystem::IsVirtualKeyDown(int32_t virtualKey)
{
    if (!sbInitialized)
        return false;
    SDL_PumpEvents();
    if (virtualKey == 1 || virtualKey == 2 || virtualKey == 4) {
        const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
        const int button = virtualKey == 1 ? SDL_BUTTON_LEFT : virtualKey == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
        return (buttons & SDL_BUTTON(button)) != 0;
    }
    int count = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode) {
        if (keys[scancode] != 0 && ScancodeToVirtualKey(scancode) == virtualKey)
            return true;
    }
    return false;
}

namespace {

uint32_t GameWindowId()
{
    auto* window = static_cast<GameWindow_SDL*>(GameWindow::GetCurrent());
    return window != nullptr ? window->GetWindowId() : 0;
}

// A zeroed event of that type for the game window; false without SDL.
bool NewEvent(SDL_Event& event, uint32_t type)
{
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.window.windowID = GameWindowId();
    return sbInitialized;
}

} // namespace

void WindowSystem::PushKey(int32_t virtualKey, bool down, bool alt, bool repeat)
{
    SDL_Event event;
    if (!NewEvent(event, down ? SDL_KEYDOWN : SDL_KEYUP))
        return;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (ScancodeToVirtualKey(scancode) == virtualKey) {
            event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
            break;
        }
    }
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    event.key.keysym.mod = alt ? KMOD_LALT : KMOD_NONE;
    SDL_PushEvent(&event);
}

void WindowSystem::PushMouseButton(int32_t button, bool down, int32_t clicks, int32_t x, int32_t y)
{
    SDL_Event event;
    if (!NewEvent(event, down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP))
        return;
    event.button.button = uint8_t(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = uint8_t(clicks);
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void WindowSystem::PushMouseMotion(int32_t x, int32_t y)
{
    SDL_Event event;
    if (!NewEvent(event, SDL_MOUSEMOTION))
        return;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

void WindowSystem::PushMouseWheel(int32_t steps)
{
    SDL_Event event;
    if (!NewEvent(event, SDL_MOUSEWHEEL))
        return;
    event.wheel.y = steps;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&event);
}

void WindowSystem::PushWindowEvent(WindowEventKind kind)
{
    SDL_Event event;
    if (!NewEvent(event, SDL_WINDOWEVENT))
        return;
    switch (kind) {
    case eWindowLeave:
        event.window.event = SDL_WINDOWEVENT_LEAVE;
        break;
    case eWindowFocusGained:
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
    case eWindowFocusLost:
        event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        break;
    case eWindowClose:
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    }
    SDL_PushEvent(&event);
}

void WindowSystem::InjectLeftClick()
{
    if (!sbInitialized)
        return;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    PushMouseButton(eButtonLeft, true, 1, x, y);
    PushMouseButton(eButtonLeft, false, 1, x, y);
}

// ---- The native window -------------------------------------------------------------------

GameWindow_SDL::GameWindow_SDL()
{
    if (!WindowSystem::IsInitialized())
        return;
    // An outer size of 800 x 450 at (30, 30) until the preferences size it.
    // A window the OpenGL render back end can draw into, where that back end
    // is the render device and the video driver has GL; else (or when GL
    // cannot be loaded) a plain one, for which no GL driver is loaded.
    if (!DriverIsHeadless() && Gfx::DrawsIntoGLWindow(Gfx::ReadBackendSettings()))
        mpWindow = SDL_CreateWindow("Game Window", 30, 30, 800, 450, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (mpWindow == nullptr)
        mpWindow = SDL_CreateWindow("Game Window", 30, 30, 800, 450, SDL_WINDOW_HIDDEN);
    if (mpWindow == nullptr) {
        ConsoleLog(0) << "GameWindow: " << SDL_GetError() << "\n";
        return;
    }
    KeepX11WindowDisplayOnLoss(mpWindow);
    mWindowId = SDL_GetWindowID(mpWindow);
    SDL_AddEventWatch(&WatchExposes, this);
    WindowMessage create;
    create.mMessage = eWM_Create;
    int32_t result = 0;
    ProcessMessage(create, result);
    ApplyPreferredClientSize();
    const Rect outer = GetWindowRect();
    PlaceOnScreen(outer.mLeft, outer.mTop);
    mDisplayRect = GetClientRect();
}

GameWindow_SDL::~GameWindow_SDL()
{
    StopWatchingExposes();
    if (mpWindow != nullptr && !IsX11DisplayLost())
        SDL_DestroyWindow(mpWindow);
    mpWindow = nullptr;
}

int GameWindow_SDL::WatchExposes(void* window, SDL_Event* event)
{
    auto* self = static_cast<GameWindow_SDL*>(window);
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_EXPOSED &&
        event->window.windowID == self->mWindowId)
        self->mbPictureDamaged = true;
    return 0;
}

void GameWindow_SDL::StopWatchingExposes()
{
    if (mpWindow != nullptr)
        SDL_DelEventWatch(&WatchExposes, this);
}

bool GameWindow_SDL::TakePictureDamage()
{
    // Nothing is seen without a display, and nothing more is asked of a lost one.
    if (mpWindow == nullptr || WindowSystem::IsHeadless() || IsX11DisplayLost())
        return false;
    SDL_PumpEvents();
    return mbPictureDamaged.exchange(false);
}

uint32_t GameWindow_SDL::GetWindowId() const
{
    return mpWindow != nullptr ? mWindowId : 0;
}

bool GameWindow_SDL::IsActive() const
{
    if (mpWindow == nullptr)
        return false;
    // Without a display nothing ever takes the focus: the window counts as
    // the active one.
    return WindowSystem::IsHeadless() || SDL_GetKeyboardFocus() == mpWindow;
}

void GameWindow_SDL::ConfineCursor(int32_t, int32_t, int32_t, int32_t)
{
    // SDL confines to a whole window only.
    if (mpWindow != nullptr)
        SDL_SetWindowGrab(mpWindow, SDL_TRUE);
}

void GameWindow_SDL::ConfineCursorToWindow(bool confine)
{
    if (mpWindow != nullptr)
        SDL_SetWindowGrab(mpWindow, confine ? SDL_TRUE : SDL_FALSE);
}

Rect GameWindow_SDL::GetWindowRect() const
{
    if (mpWindow == nullptr)
        return Rect();
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    SDL_GetWindowPosition(mpWindow, &x, &y);
    SDL_GetWindowSize(mpWindow, &w, &h);
    SDL_GetWindowBordersSize(mpWindow, &top, &left, &bottom, &right);
    return Rect(x - left, y - top, x + w + right, y + h + bottom);
}

void GameWindow_SDL::Show(uint8_t command)
{
    if (mpWindow == nullptr)
        return;
    if (command == 0)
        SDL_HideWindow(mpWindow);
    else
        SDL_ShowWindow(mpWindow);
}

bool GameWindow_SDL::Destroy()
{
    if (mpWindow == nullptr)
        return true;
    WindowMessage destroy;
    destroy.mMessage = eWM_Destroy;
    int32_t result = 0;
    ProcessMessage(destroy, result);
    StopWatchingExposes();
    if (!IsX11DisplayLost())
        SDL_DestroyWindow(mpWindow);
    mpWindow = nullptr;
    return true;
}

GameWindow::Point GameWindow_SDL::GetPosition() const
{
    const Rect rect = GetWindowRect();
    Point point;
    point.mX = rect.mLeft;
    point.mY = rect.mTop;
    return point;
}

void GameWindow_SDL::SetClientSize(int32_t width, int32_t height)
{
    if (mpWindow == nullptr)
        return;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(mpWindow, &w, &h);
    SDL_SetWindowSize(mpWindow, width == -1 ? w : width, height == -1 ? h : height);
    // A larger window may now reach past the screen's edge.
    const Rect outer = GetWindowRect();
    PlaceOnScreen(outer.mLeft, outer.mTop);
}

void GameWindow_SDL::SetFocus()
{
    if (mpWindow != nullptr)
        SDL_RaiseWindow(mpWindow);
}

void GameWindow_SDL::SetPosition(int32_t x, int32_t y)
{
    if (mpWindow == nullptr)
        return;
    Rect area;
    if (!GetUsableArea(area)) {
        SDL_SetWindowPosition(mpWindow, x, y);
        return;
    }
    PlaceOnScreen(x, y);
}

// ---- Placement -----------------------------------------------------------------------------

bool GameWindow_SDL::GetUsableArea(Rect& area) const
{
    if (mpWindow == nullptr || WindowSystem::IsHeadless() || !IsWindowed())
        return false;
    int display = SDL_GetWindowDisplayIndex(mpWindow);
    if (display < 0)
        display = 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return false;
    area = Rect(bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h);
    return true;
}

bool GameWindow_SDL::GetLargestClientSize(int32_t& width, int32_t& height) const
{
    Rect area;
    if (!GetUsableArea(area))
        return false;
    // The frame that a window manager puts around the client.
    const Rect outer = GetWindowRect();
    const Rect client = GetClientRect();
    width = area.GetWidth() - (outer.GetWidth() - client.GetWidth());
    height = area.GetHeight() - (outer.GetHeight() - client.GetHeight());
    return width > 0 && height > 0;
}

// (x, y) is the outer corner, as GetPosition gives it. The window goes to
// the screen that holds that place, which need not be the one it is on.
void GameWindow_SDL::PlaceOnScreen(int32_t x, int32_t y)
{
    Rect area;
    if (!GetUsableArea(area))
        return;
    const Rect outer = GetWindowRect();
    std::vector<Rect> areas;
    const int displays = SDL_GetNumVideoDisplays();
    for (int display = 0; display < displays; ++display) {
        SDL_Rect bounds;
        if (SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
            areas.push_back(Rect(bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h));
    }
    const int32_t chosen =
        WindowPlacement::ChooseArea(areas.data(), int32_t(areas.size()), outer.GetWidth(), outer.GetHeight(), x, y);
    if (chosen >= 0)
        area = areas[size_t(chosen)];
    const Rect placed = WindowPlacement::Place(outer.GetWidth(), outer.GetHeight(), area, x, y);
    int sdlX = 0;
    int sdlY = 0;
    SDL_GetWindowPosition(mpWindow, &sdlX, &sdlY);
    // SDL places the client; the frame lies around it.
    const int32_t left = placed.mLeft + (sdlX - outer.mLeft);
    const int32_t top = placed.mTop + (sdlY - outer.mTop);
    if (left != sdlX || top != sdlY)
        SDL_SetWindowPosition(mpWindow, left, top);
}

void GameWindow_SDL::SetTitle()
{
    if (mpWindow != nullptr)
        SDL_SetWindowTitle(mpWindow, GetWindowName().c_str());
}

void GameWindow_SDL::SetCapture()
{
    SDL_CaptureMouse(SDL_TRUE);
}

void GameWindow_SDL::ReleaseCapture()
{
    SDL_CaptureMouse(SDL_FALSE);
}

bool GameWindow_SDL::IsVisible() const
{
    return mpWindow != nullptr && (SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_SHOWN) != 0;
}

bool GameWindow_SDL::IsHeadless() const
{
    return WindowSystem::IsHeadless();
}

Rect GameWindow_SDL::GetClientRect() const
{
    if (mpWindow == nullptr)
        return Rect();
    int w = 0;
    int h = 0;
    // SDL gives a full-screen window the display's size whether or not the
    // switch was carried out; the window system knows the real one.
    if (!QueryX11FullScreenClientSize(mpWindow, w, h))
        SDL_GetWindowSize(mpWindow, &w, &h);
    return Rect(0, 0, w, h);
}

bool GameWindow_SDL::IsFullScreen() const
{
    if (IsWindowed() || mpWindow == nullptr)
        return false;
    SDL_Rect bounds;
    const int display = SDL_GetWindowDisplayIndex(mpWindow);
    if (WindowSystem::IsHeadless() || display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0)
        return true;
    const Rect client = GetClientRect();
    return client.GetWidth() >= bounds.w && client.GetHeight() >= bounds.h;
}

GameWindow::Point GameWindow_SDL::GetSystemCursorPos() const
{
    Point point;
    if (mpWindow == nullptr)
        return point;
    int x = 0;
    int y = 0;
    // Over the window (or captured by it) SDL's window-relative position
    // comes from the system's own events. SDL reports a full-screen window
    // at the display's origin wherever it really is (without a window
    // manager it stays where it was), so the global position minus that
    // would be off. The dummy driver keeps only the window-relative one.
    if (WindowSystem::IsHeadless() || SDL_GetMouseFocus() == mpWindow) {
        SDL_GetMouseState(&x, &y);
        point.mX = x;
        point.mY = y;
        return point;
    }
    int windowX = 0;
    int windowY = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(mpWindow, &windowX, &windowY);
    point.mX = x - windowX;
    point.mY = y - windowY;
    return point;
}

void GameWindow_SDL::MoveSystemCursor(int32_t x, int32_t y)
{
    if (mpWindow != nullptr)
        SDL_WarpMouseInWindow(mpWindow, x, y);
}

void GameWindow_SDL::ApplyWindowed(bool windowed)
{
    if (mpWindow == nullptr)
        return;
    const bool fullScreen = (SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!windowed && !fullScreen) {
        SDL_GetWindowPosition(mpWindow, &mWindowedX, &mWindowedY);
        SDL_GetWindowSize(mpWindow, &mWindowedWidth, &mWindowedHeight);
        mbHasWindowedPlace = true;
    }
    SDL_SetWindowFullscreen(mpWindow, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!windowed)
        return;
    SDL_SetWindowBordered(mpWindow, SDL_TRUE);
    // Back where it was, at its size: until the system has told SDL, the
    // window has the screen's size, which no place but the corner holds.
    if (fullScreen && mbHasWindowedPlace) {
        SDL_SetWindowSize(mpWindow, mWindowedWidth, mWindowedHeight);
        SDL_SetWindowPosition(mpWindow, mWindowedX, mWindowedY);
    }
}

void GameWindow_SDL::SetWindowStyles(bool windowed)
{
    if (mpWindow == nullptr)
        return;
    // Only the styles that differ are sent.
    const uint32_t flags = SDL_GetWindowFlags(mpWindow);
    const bool bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
    const bool onTop = (flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
    if (bordered != windowed)
        SDL_SetWindowBordered(mpWindow, windowed ? SDL_TRUE : SDL_FALSE);
    if (onTop == windowed)
        SDL_SetWindowAlwaysOnTop(mpWindow, windowed ? SDL_FALSE : SDL_TRUE);
}
