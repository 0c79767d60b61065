/*
 * Translates between numbering schemes for input: console button codes to generic input codes,
 * input codes to display names, and PC virtual keys to input codes and back. Initialize copies the
 * constant mapping table into a reference-counted object held by one global pointer, and
 * GetPlatformCodes searches that object. GetKeyName builds on GetPlatformCodes and GetButtonName
 * to append console buttons to a name, so it gives shorter names before Initialize and after
 * Shutdown. The virtual-key functions and GetButtonName work from constants and need no
 * Initialize.
 */
#include "platform/PlatformInputMapper.h"

#include <cstdio>

namespace {

// Returned by reference so that Initialize and Shutdown can replace the pointer it holds.
Ptr<PlatformInputMapper>& Instance()
{
    static Ptr<PlatformInputMapper> sInstance;
    return sInstance;
}

// Pairs of platform code and input code. A platform code may appear twice: 4352 (Xbox A) yields
// both 512 and 768, so one press can act as a button and as the left mouse button. Several
// platform codes may also share one input code. The order shows in GetKeyName, which lists buttons
// as they stand here.
constexpr PlatformInputMapper::EventMapping kTable[] = {
    // Xbox
    {4352, 512}, {4352, 768}, {4353, 513}, {4353, 769}, {4354, 514}, {4355, 515}, {4356, 516}, {4357, 517},
    {4361, 518}, {4360, 519}, {4358, 520}, {4359, 521}, {4362, 522}, {4363, 523}, {4364, 527}, {4365, 526},
    {4366, 524}, {4367, 525},
    // Wii
    {4608, 768}, {4609, 769}, {4610, 514}, {4611, 515}, {4612, 516}, {4613, 517}, {4614, 518}, {4615, 527},
    {4616, 526}, {4617, 524}, {4618, 525}, {4619, 520}, {4620, 521},
    // PS3
    {4867, 512}, {4867, 768}, {4866, 513}, {4866, 769}, {4864, 514}, {4865, 515}, {4868, 516}, {4871, 517},
    {4875, 518}, {4874, 519}, {4869, 520}, {4872, 521}, {4870, 522}, {4873, 523}, {4876, 527}, {4877, 526},
    {4878, 524}, {4879, 525},
    // Touch
    {5120, 772},
};

struct CodeName {
    int32_t mCode;
    const char* mpName;
};

// Digits, letters, number pad digits, function keys and codes 512 to 523 are missing on purpose:
// GetKeyName computes those names before it turns to this table.
constexpr CodeName kKeyNames[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {42, "Print Screen"},
    {44, "Snapshot"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Delp"},
    {91, "Left Windows"},
    {92, "Right Windows"},
    {93, "Application"},
    {106, "NumberPad *"},
    {107, "NumberPad +"},
    {109, "NumberPad -"},
    {110, "NumberPad ."},
    {111, "NumberPad /"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Control"},
    {163, "Right Control"},
    {164, "Left Menu"},
    {165, "Right Menu"},
    {186, "Colon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Tilde"},
    {219, "Left Bracket"},
    {220, "Backslash"},
    {221, "Right Bracket"},
    {222, "Quote"},
    {256, "Enter"},
    {524, "D-Pad Up"},
    {525, "D-Pad Down"},
    {526, "D-Pad Right"},
    {527, "D-Pad Left"},
    {768, "Mouse Left Button"},
    {769, "Mouse Right Button"},
    {770, "Mouse Middle Button"},
    {771, "Mouse X Button"},
    {772, "Mouse Double Left Button"},
    {784, "Mouse Move"},
    {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"},
    {802, "Mouse Wheel Down"},
    {1024, "Left stick move"},
    {1025, "Right stick move"},
    {1026, "Trigger move"},
    {1280, "Gesture 2-Touch Single Tap"},
    {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"},
    {1297, "Gesture 1-Touch Swipe Up"},
    {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"},
    {1300, "Gesture 2-Touches Swipe Left"},
    {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"},
    {1303, "Gesture 2-Touches Swipe Down"},
};

constexpr CodeName kButtonNames[] = {
    {4352, "Xbox A"},      {4353, "Xbox B"},      {4354, "Xbox X"},         {4355, "Xbox Y"},
    {4356, "Xbox L"},      {4357, "Xbox R"},      {4358, "Xbox Left Trigger"}, {4359, "Xbox Right Trigger"},
    {4360, "Xbox Start"},  {4361, "Xbox Back"},   {4362, "Xbox Left Stick"}, {4363, "Xbox Right Stick"},
    {4364, "Xbox Left"},   {4365, "Xbox Right"},  {4366, "Xbox Up"},        {4367, "Xbox Down"},
    {4608, "Wii A"},       {4609, "Wii B"},       {4610, "Wii 1"},          {4611, "Wii 2"},
    {4612, "Wii +"},       {4613, "Wii -"},       {4614, "Wii Home"},       {4615, "Wii Left"},
    {4616, "Wii Right"},   {4617, "Wii Up"},      {4618, "Wii Down"},       {4619, "Wii C"},
    {4620, "Wii Z"},       {4864, "PS3 Square"},  {4865, "PS3 Triangle"},   {4866, "PS3 Circle"},
    {4867, "PS3 Cross"},   {4868, "PS3 L1"},      {4869, "PS3 L2"},         {4870, "PS3 L3"},
    {4871, "PS3 R1"},      {4872, "PS3 R2"},      {4873, "PS3 R3"},         {4874, "PS3 Start"},
    {4875, "PS3 Select"},  {4876, "PS3 Left"},    {4877, "PS3 Right"},      {4878, "PS3 Up"},
    {4879, "PS3 Down"},    {5120, "IPhone Double Tap"},
};

constexpr const char* kUnknown = " - UNKNOWN - ";

String NameOf(const CodeName* table, size_t count, int32_t code)
{
    // A linear search in which the first match wins, so the tables need no sorting. An unlisted
    // code gives the kUnknown text, not an empty string.
    for (size_t i = 0; i < count; ++i) {
        if (table[i].mCode == code)
            return String(table[i].mpName);
    }
    return String(kUnknown);
}

// The key codes both tables pass through unchanged; 91 to 93 only in the
// virtual-key direction.
bool IsPlainKey(int32_t code, bool windowsKeys)
{
    // The ranges have deliberate gaps: 41, 43 and 58 to 64 are refused, for example. Mouse codes
    // are absent too, because the callers translate them before asking here.
    if (code == 8 || code == 9 || code == 12 || code == 13 || (code >= 16 && code <= 20) || code == 27 ||
        (code >= 32 && code <= 40) || code == 42 || (code >= 44 && code <= 57) || (code >= 65 && code <= 90) ||
        (code >= 96 && code <= 105) || (code >= 112 && code <= 123) || code == 144 || code == 145 ||
        (code >= 160 && code <= 183) || (code >= 186 && code <= 192) || (code >= 219 && code <= 222))
        return true;
    return windowsKeys && code >= 91 && code <= 93;
}

} // namespace

void PlatformInputMapper::Initialize()
{
    Ptr<PlatformInputMapper> table(new PlatformInputMapper());
    // Room for the whole table is reserved first, so the Add calls need not grow the array step by
    // step.
    table->mEventMappings.Reallocate(int(std::size(kTable)));
    for (const EventMapping& mapping : kTable)
        table->mEventMappings.Add(mapping);
    // Published once it is filled, so Get never hands out a partly built table. An earlier table
    // lives on while someone still holds a Ptr to it.
    Instance() = table;
}

void PlatformInputMapper::Shutdown()
{
    // Drops the global reference alone; a Ptr obtained earlier from Get keeps its table alive.
    Instance() = nullptr;
}

Ptr<PlatformInputMapper> PlatformInputMapper::Get()
{
    return Instance();
}

String PlatformInputMapper::GetButtonName(int32_t code)
{
    return NameOf(kButtonNames, std::size(kButtonNames), code);
}

DCArray<int32_t> PlatformInputMapper::GetPlatformCodes(int32_t inputCode)
{
    DCArray<int32_t> codes;
    // The local Ptr holds a reference for the length of the loop. With no table the result is an
    // empty list.
    if (Ptr<PlatformInputMapper> table = Get()) {
        for (const EventMapping& mapping : table->mEventMappings) {
            if (mapping.mInputCode == inputCode)
                codes.Add(mapping.mPlatformInputCode);
        }
    }
    return codes;
}

String PlatformInputMapper::GetKeyName(int32_t code)
{
    String name;
    char text[8];
    if (code >= 48 && code <= 57) {
        // Code 48 gives "0" and 57 gives "9"; the letters below work the same way, 65 giving "A".
        std::snprintf(text, sizeof(text), "%c", char('0' + code - 48));
        name = text;
    } else if (code >= 65 && code <= 90) {
        std::snprintf(text, sizeof(text), "%c", char('A' + code - 65));
        name = text;
    } else if (code >= 96 && code <= 105) {
        name = String("NumberPad ") + String(code - 96);
    } else if (code >= 112 && code <= 123) {
        // The offset is 111 and not 112 because function keys count from one: 112 gives "F1" and
        // 123 gives "F12".
        name = String("F") + String(code - 111);
    } else if (code >= 512 && code <= 523) {
        // Counts from zero: 512 gives "Button 0" and 523 gives "Button 11". The next four codes,
        // 524 to 527, are the D-pad entries of kKeyNames.
        name = String("Button ") + String(code - 512);
    } else {
        name = NameOf(kKeyNames, std::size(kKeyNames), code);
    }
    // Appends the console buttons in table order. Code 514 finds 4354, 4610 and 4864, so the full
    // name is "Button 2 (Xbox X, Wii 1, PS3 Square)". A code without console buttons gets no
    // brackets.
    const DCArray<int32_t> buttons = GetPlatformCodes(code);
    if (buttons.GetSize() > 0) {
        name += " (";
        for (int i = 0; i < buttons.GetSize(); ++i) {
            if (i > 0)
                name += ", ";
            name += GetButtonName(buttons[i]);
        }
        name += ")";
    }
    return name;
}

int32_t PlatformInputMapper::VirtualKeyToInputCode(int32_t virtualKey)
{
    // Mouse buttons are virtual keys 1, 2 and 4 but have their own input codes from 768 on. Value
    // 3 is no mouse button here and falls through to 0.
    switch (virtualKey) {
    case 1:
        return 768;
    case 2:
        return 769;
    case 4:
        return 770;
    default:
        return IsPlainKey(virtualKey, true) ? virtualKey : 0;
    }
}

int32_t PlatformInputMapper::InputCodeToVirtualKey(int32_t code)
{
    switch (code) {
    case 768:
        return 1;
    case 769:
        return 2;
    case 770:
        return 4;
    default:
        // Not an exact inverse of VirtualKeyToInputCode: 91 goes in as 91 there but comes back as
        // 0 here. Input codes 1, 2 and 4 also give 0, since the mouse is reached through 768 to
        // 770.
        return IsPlainKey(code, false) ? code : 0;
    }
}
