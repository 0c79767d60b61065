// Test support: a fresh folder under the system's temporary folder, removed
// with the object, with small helpers to make and read files in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

// Makes a uniquely named folder on construction, and the destructor deletes it with whatever the
// test left inside. The helpers take paths relative to that root, and ReadDisk takes a full path
// as it stands. The helpers that go through std::filesystem without an error code throw on
// failure, while the destructor ignores its errors.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix = "engine_test")
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
        // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        // A failure is recorded but does not stop the constructor, and the root is then empty.
        EXPECT_NE(made, nullptr);
        mRoot = made != nullptr ? fs::path(made) : fs::path();
    }
    ~ScratchFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // A test may have made this folder its working directory, so the process steps out before
        // it is removed.
        fs::current_path(fs::temp_directory_path(), ignored);
        // A test may have taken the write permission away.
        fs::permissions(mRoot, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(mRoot, ignored);
    }
    // A copy's destructor would remove the folder while the other object still used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Root() const { return mRoot; }
    std::string Path(const std::string& relative = std::string()) const
    {
        // Joining an empty path would add a trailing slash: "/tmp/a" would become "/tmp/a/".
        return relative.empty() ? mRoot.string() : (mRoot / relative).string();
    }

    // Writes a file (relative path with '/'), making its folders.
    void Write(const std::string& relative, const std::string& content) const
    {
        const std::filesystem::path path = mRoot / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::string Read(const std::string& relative) const { return ReadDisk(mRoot / relative); }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(mRoot / relative); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(mRoot / relative); }
    bool IsFolder(const std::string& relative) const { return std::filesystem::is_directory(mRoot / relative); }

    // Every entry name of a folder, sorted.
    std::vector<std::string> List(const std::string& relative = std::string()) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(relative.empty() ? mRoot : mRoot / relative))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order, so sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string ReadDisk(const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as an empty string; Exists tells a missing file from
        // an empty one.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path mRoot;
};

} // namespace TestSupport
