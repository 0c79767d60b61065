// The engine's own texts for the player, in the user's language (German for
// a system language of "de", see OsLanguage.h; else English): the lines
// that come before the game's data is read, or without it, or where a
// player must act, so that they cannot come from the game's language
// database. Chosen at each call, never cached, and made without static
// objects: the second start's line is written before any constructor runs.
#pragma once

#include <string>

namespace OS {

enum PlayerText {
    // A second start of the game, which leaves; the second after it asked
    // the running copy to come forward (which it does where it has a window).
    ePlayerTextAlreadyRunning,
    ePlayerTextAlreadyRunningAsked,
    // {1}: the folder where the game data was looked for.
    ePlayerTextNoGameData,
    // {1}: the file, {2}: the reason (PlayerErrorText).
    ePlayerTextUnableToRead,
    ePlayerTextUnableToWrite,
    ePlayerTextUnableToOpen,
    // {1}: why there is no sound output (one of the two after it).
    ePlayerTextSoundSilent,
    ePlayerTextNoAudioDevice,
    ePlayerTextAudioContextRefused,
    ePlayerTextCount,
};

// The text, its "{1}" and "{2}" replaced by the given values (each once,
// and never looked at again, so a value cannot hold a placeholder).
std::string GetPlayerText(PlayerText text, const char* first = nullptr, const char* second = nullptr);

// The system's reason for an error code (GetErrorText, OsFile.h) in the
// user's language: the reasons a player meets when the game's files cannot
// be written or read have German texts of their own, the others stay the
// system's.
std::string GetPlayerErrorText(int code);

} // namespace OS
