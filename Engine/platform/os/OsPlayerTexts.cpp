#include "platform/os/OsPlayerTexts.h"

#include "platform/os/OsFile.h"
#include "platform/os/OsLanguage.h"

#include <cerrno>
#include <cstring>

namespace OS {

namespace {

struct Texts {
    const char* mpEnglish;
    const char* mpGerman;
};

constexpr Texts kTexts[] = {
    {"The game is already running.", "Das Spiel läuft bereits."},
    {"The game is already running; it has been told of this start.",
     "Das Spiel läuft bereits; ihm wurde dieser Start gemeldet."},
    {"No game data in {1}: start the game from the folder that holds \"Pack/\".",
     "Keine Spieldaten in {1}: Starte das Spiel aus dem Ordner, der \"Pack/\" enthält."},
    {"Unable to read \"{1}\": {2}", "\"{1}\" kann nicht gelesen werden: {2}"},
    {"Unable to write \"{1}\": {2}", "\"{1}\" kann nicht geschrieben werden: {2}"},
    {"Unable to open \"{1}\": {2}", "\"{1}\" kann nicht geöffnet werden: {2}"},
    {"{1}, sound runs silent", "{1}, der Ton bleibt stumm"},
    {"no audio output device", "kein Audioausgabegerät"},
    {"the audio output refused a context", "die Audioausgabe verweigerte einen Kontext"},
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == ePlayerTextCount, "one text per PlayerText");

struct ErrorText {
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
};

bool IsGerman()
{
    return GetSystemLanguageCode() == "de";
}

} // namespace

std::string GetPlayerText(PlayerText text, const char* first, const char* second)
{
    if (text < 0 || text >= ePlayerTextCount)
        return std::string();
    const char* format = IsGerman() ? kTexts[text].mpGerman : kTexts[text].mpEnglish;
    std::string result;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '{' && (p[1] == '1' || p[1] == '2') && p[2] == '}') {
            const char* value = p[1] == '1' ? first : second;
            if (value != nullptr)
                result += value;
            p += 2;
            continue;
        }
        result += *p;
    }
    return result;
}

std::string GetPlayerErrorText(int code)
{
    if (IsGerman()) {
        for (const ErrorText& entry : kErrorTexts) {
            if (entry.mCode == code)
                return entry.mpGerman;
        }
    }
    return GetErrorText(code);
}

} // namespace OS
