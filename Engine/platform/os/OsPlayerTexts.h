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
    // A run without a display, said once.
    ePlayerTextNoWindow,
    // On the running game's console, when a second start asked it to come
    // forward: with its window, without one, with its launcher's.
    ePlayerTextStartedAgainWindow,
    ePlayerTextStartedAgainNoWindow,
    ePlayerTextStartedAgainLauncher,
    // The lock against a second copy: no place known; {1}: its usual place,
    // {2}: why that place cannot hold it (nor any other); {1}: where it is
    // kept instead, {2}: its usual place, {3}: why.
    ePlayerTextLockNoFolder,
    ePlayerTextLockNowhere,
    ePlayerTextLockElsewhere,
    // Why a name cannot hold the lock's file.
    ePlayerTextLinkHoldsName,
    ePlayerTextFolderHoldsName,
    ePlayerTextNotRegularFile,
    ePlayerTextOtherUsersFile,
    ePlayerTextOtherNameOfFile,
    // A start that cannot tell an unfinished start from another copy's.
    ePlayerTextPreferencesKept,
    // The language database chosen for the session; {1}: the database,
    // {2}: the language.
    ePlayerTextLanguageDatabase,
    // {1}: the folder the player's files go to.
    ePlayerTextUserFolder,
    // Where the player's files go when the documents folder cannot be used:
    // {1}: the game's folder, {2}: why (one of the four after it); then each
    // of the two after those may follow, and a full stop.
    ePlayerTextUserFilesGoTo,
    ePlayerTextNoDocumentsFolder,
    ePlayerTextDocumentsNotWritable,
    // {1}: a failed look (ePlayerTextNotLookedAt).
    ePlayerTextKeptFilesStay,
    // {1}: how many, {2}: the reason.
    ePlayerTextKeptFilesNotBack,
    // {1}: how many, {2}: the documents folder.
    ePlayerTextFilesCopied,
    // {1}: a failed look.
    ePlayerTextFolderLeft,
    // {1}: the path, {2}: the reason.
    ePlayerTextNotLookedAt,
    // The files kept in the game's folder {1} go back to the documents
    // folder {2}: {3} moved, {4} removed; the one after it may follow.
    ePlayerTextUserFilesBack,
    ePlayerTextGameFolderKeepsCopies,
    // A copy kept aside: {1}: the file, {2}: the copy, {3}: why (one of the
    // three after it, each {1}: the other copy's folder).
    ePlayerTextFileKept,
    ePlayerTextNewerCopyTookPlace,
    ePlayerTextNotWholeCopyTookPlace,
    ePlayerTextNotWholeCopyUsed,
    // Kept copies: {1}: a failed look; {1}: how many of each stay, {2}: the
    // removed files.
    ePlayerTextKeptCopiesStay,
    ePlayerTextKeptCopiesRemoved,
    // The shutdown after an end signal ran past its bound; {1}: the bound
    // in seconds.
    ePlayerTextShutdownOverdue,
    // The window system lost its display: the game ends as on a hang-up.
    ePlayerTextDisplayLost,
    // A player's file or folder left where it is: {1}: a failed look.
    ePlayerTextFileLeft,
    // A save: {1}: the saved game's file; it was written, or it cannot be
    // loaded.
    ePlayerTextGameSaved,
    ePlayerTextSaveNotLoaded,
    // A game script that did not load, so no script runs: {1}: the script,
    // {2}: what is wrong and where (the script host's message).
    ePlayerTextScriptNotLoaded,
    // The game script loaded, but the entry of the first scene it opened
    // failed: {1}: the entry command, {2}: the script host's message.
    ePlayerTextSceneNotStarted,
    // A player's file of another user, left where it is: {1}: the file.
    ePlayerTextAnotherUsersFileLeft,
    // A file the player could not write, replaced by a new one of theirs:
    // {1}: the file.
    ePlayerTextUnwritableReplaced,
    ePlayerTextCount,
};

// The text, its "{1}" to "{4}" replaced by the given values (each once, and
// never looked at again, so a value cannot hold a placeholder).
std::string GetPlayerText(PlayerText text, const char* first = nullptr, const char* second = nullptr,
                          const char* third = nullptr, const char* fourth = nullptr);

// The system's reason for an error code (GetErrorText, OsFile.h) in the
// user's language: the reasons a player meets when the game's files cannot
// be written or read have German texts of their own, the others stay the
// system's.
std::string GetPlayerErrorText(int code);

} // namespace OS
