/*
 * Holds the one settings object, built on the first Get call.
 */
#include "GameApp/PreferenceSettings.h"

PreferenceSettings& PreferenceSettings::Get()
{
    static PreferenceSettings sSettings;
    return sSettings;
}
