// Shared by the OS-layer and platform tests: a scratch folder removed with
// the object, and environment variables set for one test and restored after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace OsTest {

namespace fs = std::filesystem;

class Scratch : public TestSupport::ScratchFolder {
public:
    Scratch() : TestSupport::ScratchFolder("os_test") {}
};

// Sets or unsets variables; the old values come back with the object.
class Environment {
public:
    Environment() = default;
    ~Environment()
    {
        for (const auto& [name, value] : mSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name)
    {
        if (mSaved.count(name) != 0)
            return;
        const char* value = std::getenv(name.c_str());
        mSaved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> mSaved;
};

// A user's language that is English (no language list, no locale named): the
// engine's own lines for the player in the words a test compares.
class EnglishSession {
public:
    EnglishSession()
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            mEnvironment.Unset(name);
    }

private:
    Environment mEnvironment;
};

// A user's language that LANG alone names ("de_DE.UTF-8", "C"): no language
// list, no other locale variable.
class LanguageSession {
public:
    explicit LanguageSession(const char* lang) { mEnvironment.Set("LANG", lang); }

private:
    EnglishSession mNone;
    Environment mEnvironment;
};

// A home of its own: HOME and every XDG folder variable point into the
// scratch folder or are unset, and no display is named, so no message box
// can wait for a click.
class IsolatedHome {
public:
    IsolatedHome()
    {
        mEnvironment.Set("HOME", mScratch.Path("home"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR",
                                 "DISPLAY", "WAYLAND_DISPLAY"})
            mEnvironment.Unset(name);
        mScratch.MakeFolder("home");
    }

    Scratch mScratch;
    Environment mEnvironment;
};

} // namespace OsTest
