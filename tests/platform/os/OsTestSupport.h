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

namespace OsTest {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "os_test_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        mRoot = made != nullptr ? fs::path(made) : fs::path();
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(mRoot, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Path(const std::string& relative = std::string()) const
    {
        return relative.empty() ? mRoot.string() : (mRoot / relative).string();
    }
    void Write(const std::string& relative, const std::string& content) const
    {
        fs::path path = mRoot / relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(mRoot / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void MakeFolder(const std::string& relative) const { fs::create_directories(mRoot / relative); }
    bool IsFolder(const std::string& relative) const { return fs::is_directory(mRoot / relative); }
    std::vector<std::string> List(const std::string& relative = std::string()) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(relative.empty() ? mRoot : mRoot / relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path mRoot;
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
