/*
 * Builds the engine's own messages to the player in English or German from two constant tables.
 * GetPlayerText takes the row of kTexts at the enum's value and copies the format of the chosen
 * language, putting the caller's values in on the way. GetPlayerErrorText searches kErrorTexts for
 * an error code and falls back on GetErrorText; its result can serve as one of the values of the
 * other. Both ask IsGerman at each call and share no state that changes, so they can be called in
 * any order.
 */
#include "platform/os/OsPlayerTexts.h"

#include "platform/os/OsFile.h"
#include "platform/os/OsLanguage.h"

#include <cerrno>
#include <cstring>

namespace OS {

namespace {

// One message in both languages. GetPlayerText uses the enum value as the row's index and does not
// search for mId, so a new message needs its row at the same place in kTexts as its name has in
// PlayerText.
struct Texts {
    // Read only by the build-time check below; at run time the row's position alone decides.
    PlayerText mId;
    // Both formats of a row are filled from the same values, so a placeholder's number must mean
    // the same thing in each language, though its place in the sentence may differ.
    const char* mpEnglish;
    const char* mpGerman;
};

// Each row names its text, so that a row out of place fails the build
// rather than show the player another line.
constexpr Texts kTexts[] = {
    {ePlayerTextAlreadyRunning, "The game is already running.", "Das Spiel läuft bereits."},
    {ePlayerTextAlreadyRunningAsked, "The game is already running: switch to its window.",
     "Das Spiel läuft bereits: Wechsle zu seinem Fenster."},
    {ePlayerTextNoGameData, "No game data in {1}: start the game from the folder that holds \"Pack/\".",
     "Keine Spieldaten in {1}: Starte das Spiel aus dem Ordner, der \"Pack/\" enthält."},
    {ePlayerTextUnableToRead, "Unable to read \"{1}\": {2}", "\"{1}\" kann nicht gelesen werden: {2}"},
    {ePlayerTextUnableToWrite, "Unable to write \"{1}\": {2}", "\"{1}\" kann nicht geschrieben werden: {2}"},
    {ePlayerTextUnableToOpen, "Unable to open \"{1}\": {2}", "\"{1}\" kann nicht geöffnet werden: {2}"},
    {ePlayerTextSoundSilent, "{1}, sound runs silent", "{1}, der Ton bleibt stumm"},
    {ePlayerTextNoAudioDevice, "no audio output device", "kein Audioausgabegerät"},
    {ePlayerTextAudioContextRefused,
     "the audio output refused a context", "die Audioausgabe verweigerte einen Kontext"},
    {ePlayerTextNoWindow,
     "No window: there is no display to show the game on, so it runs without a picture; press Ctrl+C to stop it.",
     "Kein Fenster: Es gibt keine Anzeige für das Spiel, daher läuft es ohne Bild; Strg+C beendet es."},
    {ePlayerTextStartedAgainWindow, "The game was started again: its window is brought to the front.",
     "Das Spiel wurde erneut gestartet: Sein Fenster wird nach vorn geholt."},
    {ePlayerTextStartedAgainNoWindow, "The game was started again: it is running already, without a window to show.",
     "Das Spiel wurde erneut gestartet: Es läuft bereits, ohne ein Fenster zu zeigen."},
    {ePlayerTextStartedAgainLauncher, "The game was started again: its launcher window is brought to the front.",
     "Das Spiel wurde erneut gestartet: Sein Startfenster wird nach vorn geholt."},
    {ePlayerTextLockNoFolder, "The game runs without its lock against a second copy: no folder of the user's is known.",
     "Das Spiel läuft ohne seine Sperre gegen eine zweite Kopie: Kein Ordner des Benutzers ist bekannt."},
    {ePlayerTextLockNowhere,
     "The game runs without its lock against a second copy: \"{1}\" cannot hold it ({2}), nor can any other folder.",
     "Das Spiel läuft ohne seine Sperre gegen eine zweite Kopie: \"{1}\" kann sie nicht aufnehmen ({2}), "
     "ebenso wenig ein anderer Ordner."},
    {ePlayerTextLockElsewhere,
     "The game's lock against a second copy is kept in \"{1}\": \"{2}\" cannot hold it ({3}).",
     "Die Sperre des Spiels gegen eine zweite Kopie liegt in \"{1}\": \"{2}\" kann sie nicht aufnehmen ({3})."},
    {ePlayerTextLinkHoldsName, "a link holds its name", "eine Verknüpfung trägt ihren Namen"},
    {ePlayerTextFolderHoldsName, "a folder holds its name", "ein Ordner trägt ihren Namen"},
    {ePlayerTextNotRegularFile, "it is not a regular file", "sie ist keine reguläre Datei"},
    {ePlayerTextOtherUsersFile, "it belongs to another user", "sie gehört einem anderen Benutzer"},
    {ePlayerTextOtherNameOfFile, "it is another name of a file", "sie ist ein weiterer Name einer Datei"},
    {ePlayerTextPreferencesKept,
     "The last start did not end, or another copy of the game is starting now (it runs without its lock against a "
     "second copy): the preferences are kept.",
     "Der letzte Start wurde nicht beendet, oder eine andere Kopie des Spiels startet gerade (sie läuft ohne ihre "
     "Sperre gegen eine zweite Kopie): Die Einstellungen bleiben erhalten."},
    {ePlayerTextLanguageDatabase, "Enabling language database \"{1}\" to match system language setting \"{2}\".",
     "Die Sprachdatenbank \"{1}\" wird passend zur Systemsprache \"{2}\" verwendet."},
    {ePlayerTextUserFolder, "User directory is: {1}", "Benutzerordner: {1}"},
    {ePlayerTextUserFilesGoTo, "User files (preferences and saves) go to {1}: {2}",
     "Die Benutzerdateien (Einstellungen und Spielstände) kommen nach {1}: {2}"},
    {ePlayerTextNoDocumentsFolder,
     "no documents folder could be found or made", "kein Dokumente-Ordner ließ sich finden oder anlegen"},
    {ePlayerTextDocumentsNotWritable,
     "the documents folder cannot be written", "der Dokumente-Ordner ist nicht beschreibbar"},
    {ePlayerTextKeptFilesStay, "{1}, so the files kept here stay for a later start",
     "{1}, daher bleiben die hier aufbewahrten Dateien für einen späteren Start"},
    {ePlayerTextKeptFilesNotBack, "{1} of the files kept here could not go back to the documents folder ({2})",
     "{1} der hier aufbewahrten Dateien konnten nicht in den Dokumente-Ordner zurück ({2})"},
    {ePlayerTextFilesCopied, "; {1} of its files were copied from {2}", "; {1} seiner Dateien wurden aus {2} kopiert"},
    {ePlayerTextFolderLeft, "; {1}, so it is left as it is", "; {1}, daher bleibt er, wie er ist"},
    {ePlayerTextNotLookedAt, "\"{1}\" could not be looked at ({2})", "\"{1}\" konnte nicht untersucht werden ({2})"},
    {ePlayerTextUserFilesBack,
     "User files (preferences and saves) kept in {1} while the documents folder could not be written go back to "
     "{2}: {3} moved, {4} stale copies removed",
     "Die Benutzerdateien (Einstellungen und Spielstände), die in {1} lagen, solange der Dokumente-Ordner nicht "
     "beschreibbar war, kommen zurück nach {2}: {3} verschoben, {4} veraltete Kopien entfernt"},
    {ePlayerTextGameFolderKeepsCopies, "; the game's folder cannot be written, so its copies stay there",
     "; der Ordner des Spiels ist nicht beschreibbar, daher bleiben seine Kopien dort"},
    {ePlayerTextFileKept,
     "User file \"{1}\" is kept as \"{2}\": {3}.", "Die Benutzerdatei \"{1}\" wird als \"{2}\" aufbewahrt: {3}."},
    {ePlayerTextNewerCopyTookPlace,
     "a newer copy from {1} took its place", "eine neuere Kopie aus {1} trat an ihre Stelle"},
    {ePlayerTextNotWholeCopyTookPlace, "it does not read whole; the copy from {1} took its place",
     "sie lässt sich nicht ganz lesen; die Kopie aus {1} trat an ihre Stelle"},
    {ePlayerTextNotWholeCopyUsed, "it does not read whole; the copy in {1} is used",
     "sie lässt sich nicht ganz lesen; die Kopie in {1} wird verwendet"},
    {ePlayerTextKeptCopiesStay, "User files: {1}, so no kept copy is removed at this start.",
     "Benutzerdateien: {1}, daher wird bei diesem Start keine aufbewahrte Kopie entfernt."},
    {ePlayerTextKeptCopiesRemoved, "User files: older kept copies are removed ({1} of each file stay): {2}.",
     "Benutzerdateien: Ältere aufbewahrte Kopien werden entfernt ({1} je Datei bleiben): {2}."},
    {ePlayerTextShutdownOverdue,
     "The game did not end within {1} s: its shutdown's script was stopped, and the game ends with what it keeps.",
     "Das Spiel hat sich nicht binnen {1} s beendet: Das Skript seines Beendens wurde angehalten, und das Spiel "
     "endet mit dem, was es aufbewahrt."},
    {ePlayerTextDisplayLost, "The display is gone: the game ends, keeping what it writes at its end.",
     "Die Anzeige ist fort: Das Spiel endet und bewahrt, was es an seinem Ende schreibt."},
    {ePlayerTextFileLeft, "User files: {1}, so it is left as it is for a later start.",
     "Benutzerdateien: {1}, daher bleibt es für einen späteren Start, wie es ist."},
    {ePlayerTextGameSaved, "The game was saved as \"{1}\".", "Das Spiel wurde als \"{1}\" gespeichert."},
    {ePlayerTextSaveNotLoaded, "The saved game \"{1}\" could not be loaded; the game goes on as it was.",
     "Der Spielstand \"{1}\" ließ sich nicht laden; das Spiel läuft weiter wie bisher."},
    {ePlayerTextScriptNotLoaded,
     "The game cannot run: its script \"{1}\" did not load: {2}",
     "Das Spiel kann nicht laufen: Sein Skript \"{1}\" ließ sich nicht laden: {2}"},
    {ePlayerTextSceneNotStarted,
     "The game cannot run: its first scene's entry \"{1}\" failed: {2}",
     "Das Spiel kann nicht laufen: Der Einstieg \"{1}\" seiner ersten Szene schlug fehl: {2}"},
    {ePlayerTextAnotherUsersFileLeft,
     "User file \"{1}\" is another user's: it is left where it is, and not used as this player's.",
     "Die Benutzerdatei \"{1}\" gehört einem anderen Benutzer: Sie bleibt, wo sie ist, und wird nicht als die "
     "dieses Spielers verwendet."},
    {ePlayerTextUnwritableReplaced,
     "User file \"{1}\" could not be written in place (another user's, or read-only): a new file of this player's "
     "took its place.",
     "Die Benutzerdatei \"{1}\" ließ sich nicht an ihrem Platz schreiben (die eines anderen Benutzers oder nur "
     "lesbar): Eine neue Datei dieses Spielers trat an ihre Stelle."},
};

// Walks kTexts at build time and compares each row's mId with its position. If the first two rows
// were swapped, the walk would meet ePlayerTextAlreadyRunningAsked (1) while row is 0 and return
// false. A row left out in the middle shows up the same way, as the rows after it move up by one.
constexpr bool EachRowInItsPlace()
{
    int row = 0;
    for (const Texts& texts : kTexts) {
        // The comparison uses the old value of row and then steps it, so after the loop row holds
        // the number of rows.
        if (texts.mId != row++)
            return false;
    }
    // Catches what the loop cannot: with the last row missing, the rows that are there still
    // match, but their number falls one short of ePlayerTextCount.
    return row == ePlayerTextCount;
}
// GetPlayerText's lookup rests on this check: it makes any value from 0 to ePlayerTextCount - 1 a
// valid index that leads to its own text.
static_assert(EachRowInItsPlace(), "one row per PlayerText, in the enum's order");

// A German reason for one error code. Unlike kTexts, this table is searched by code, so its rows
// may stand in any order and need not cover every code; a code without a row gets the system's
// text.
struct ErrorText {
    // Either an errno value or one of the kError codes, which share the same number range as far
    // as the search is concerned: a code used twice would find its first row only.
    int mCode;
    const char* mpGerman;
};

// What can stand between the game and its files.
constexpr ErrorText kErrorTexts[] = {
    {EACCES, "Keine Berechtigung"},
    {EPERM, "Vorgang nicht zulässig"},
    {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
    {EISDIR, "Ist ein Verzeichnis"},
    {ENOTDIR, "Ist kein Verzeichnis"},
    {ENOSPC, "Kein Speicherplatz mehr auf dem Gerät"},
    {EDQUOT, "Speicherkontingent überschritten"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {EIO, "Ein-/Ausgabefehler"},
    {EEXIST, "Die Datei existiert bereits"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {EMFILE, "Zu viele offene Dateien"},
    {EBUSY, "Gerät oder Ressource belegt"},
    {kErrorNotRegularFile, "Keine reguläre Datei (eine Pipe, ein Gerät oder ein Socket)"},
    {kErrorNotOwnPlainFile, "Eine Verknüpfung oder keine reguläre Datei dieses Benutzers"},
    {kErrorAnotherUsersFile, "Die Datei eines anderen Benutzers, in einem Ordner, den andere beschreiben können"},
    {kErrorBadName, "Ein Name mit einem NUL- oder Steuerzeichen oder einer, der seinen Ordner verlässt"},
};

// The one place that decides the language for both tables. Only the language code counts, not the
// territory: LANGUAGE set to "de:en" gives German, while "en:de" gives English, since the first
// entry wins. An empty code, as for "C" or "POSIX", gives English too.
bool IsGerman()
{
    return GetSystemLanguageCode() == "de";
}

} // namespace

// Copies the format character by character and swaps each placeholder for its value. With "a.txt"
// and "No space" for ePlayerTextUnableToWrite, the English format gives: Unable to write "a.txt":
// No space. The values are read only during the call and the result is a string of its own, so a
// caller may pass c_str() of a temporary.
std::string GetPlayerText(PlayerText text, const char* first, const char* second, const char* third,
                          const char* fourth)
{
    // Keeps a number outside the enum, ePlayerTextCount included, from indexing past the table;
    // such a call gets an empty string.
    if (text < 0 || text >= ePlayerTextCount)
        return std::string();
    const char* format = IsGerman() ? kTexts[text].mpGerman : kTexts[text].mpEnglish;
    std::string result;
    // Goes over the format only, never over the result, so text that came in with a value is not
    // scanned: a file named "{2}" appears under just that name.
    for (const char* p = format; *p != '\0'; ++p) {
        // The tests run from left to right and stop at the first that fails, so a "{" at the very
        // end reads the closing NUL and nothing after it. Braces around anything but 1 to 4 are
        // copied as they stand: "{5}" stays "{5}".
        if (p[0] == '{' && p[1] >= '1' && p[1] <= '4' && p[2] == '}') {
            const char* const values[] = {first, second, third, fourth};
            // The digit gives the index: for "{3}", '3' - '1' is 2, which is third.
            const char* value = values[p[1] - '1'];
            // A value left at its null default makes its placeholder vanish, since appending a
            // null pointer to a string is undefined.
            if (value != nullptr)
                result += value;
            // Skips the digit and the closing brace; the loop's own step takes the third character
            // of the placeholder.
            p += 2;
            continue;
        }
        // Bytes are copied unchanged, so the umlauts' multi-byte UTF-8 sequences come through
        // whole: none of their bytes can equal "{".
        result += *p;
    }
    return result;
}

// Gives the reason that often fills a message's second placeholder. For a German user ENOSPC finds
// its row in kErrorTexts, while EINVAL, which has none, ends at the system's text.
std::string GetPlayerErrorText(int code)
{
    if (IsGerman()) {
        // A plain search from the top is enough for a table this short, which is read only when
        // something has failed.
        for (const ErrorText& entry : kErrorTexts) {
            if (entry.mCode == code)
                return entry.mpGerman;
        }
    }
    // Reached for each code when the language is not German, and in German for codes without a
    // row.
    return GetErrorText(code);
}

} // namespace OS
