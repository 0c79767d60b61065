// Helpers of the zip and request tests: a temporary folder, files on disk,
// the outside tools that make zip files, a builder of hand-made zip bytes and
// a console that keeps its lines.
#pragma once

#include "core/Callback.h"
#include "core/Console.h"
#include "core/TextBuffer.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ziptest {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine_zip_XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made != nullptr)
            mPath = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    // The folder as a directory name of the file system: ends with '/'.
    std::string DirectoryName() const { return mPath.string() + "/"; }

private:
    std::filesystem::path mPath;
};

inline void WriteDiskFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadDiskFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes TextBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Lines that compress well, numbered so that no two stretches are alike.
inline Bytes LinesOfText(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of a text that deflates well\n";
    return TextBytes(text);
}

inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The zip files are made by the same tools a developer would use; without
// them the test cannot say anything, so it fails and names what is missing.
inline ::testing::AssertionResult HaveTool(const char* tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tool '" << tool
                                         << "' is not installed; tools/install-deps.sh installs it";
}

inline ::testing::AssertionResult RunShell(const std::string& command)
{
    // From a folder that surely exists: a test may have left the working
    // folder in a temporary folder that is gone.
    const std::string quiet = "cd / && " + command + " >/dev/null 2>&1";
    const int status = std::system(quiet.c_str());
    if (status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "command failed (" << status << "): " << command;
}

inline uint32_t Crc32(const Bytes& bytes)
{
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Hand-made zip files: the data of every entry as given (stored unless the
// entry names another method), with the extra fields given.
struct FixtureEntry {
    std::string mName;
    Bytes mData;
    Bytes mLocalExtra;
    Bytes mCentralExtra;
    // When set, the local header spells the name differently (same length).
    std::string mLocalName;
    // Written as given in both headers; the data stays as it is.
    uint16_t mFlags = 0;
    uint16_t mMethod = 0;
};

class ZipBytes {
public:
    static void Put16(Bytes& out, uint32_t value)
    {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void Put32(Bytes& out, uint32_t value)
    {
        Put16(out, value & 0xFFFF);
        Put16(out, value >> 16);
    }
    static void PutBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
    static void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

    static Bytes Build(const std::vector<FixtureEntry>& entries)
    {
        Bytes out;
        std::vector<uint32_t> localOffsets;
        for (const FixtureEntry& entry : entries) {
            localOffsets.push_back(static_cast<uint32_t>(out.size()));
            const std::string& localName = entry.mLocalName.empty() ? entry.mName : entry.mLocalName;
            Put32(out, 0x04034B50);                 // local file header signature
            Put16(out, 10);                         // version needed to extract
            Put16(out, entry.mFlags);               // general purpose flags
            Put16(out, entry.mMethod);              // method (0 stored)
            Put16(out, 0);                          // modification time
            Put16(out, 0x21);                       // modification date (1980-01-01)
            Put32(out, Crc32(entry.mData));         // CRC-32
            Put32(out, static_cast<uint32_t>(entry.mData.size())); // compressed size
            Put32(out, static_cast<uint32_t>(entry.mData.size())); // uncompressed size
            Put16(out, static_cast<uint32_t>(localName.size()));   // name length
            Put16(out, static_cast<uint32_t>(entry.mLocalExtra.size())); // extra field length
            PutText(out, localName);
            PutBytes(out, entry.mLocalExtra);
            PutBytes(out, entry.mData);
        }
        const uint32_t centralStart = static_cast<uint32_t>(out.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const FixtureEntry& entry = entries[i];
            Put32(out, 0x02014B50);                 // central directory header signature
            Put16(out, 20);                         // version made by
            Put16(out, 10);                         // version needed to extract
            Put16(out, entry.mFlags);               // general purpose flags
            Put16(out, entry.mMethod);              // method
            Put16(out, 0);                          // modification time
            Put16(out, 0x21);                       // modification date
            Put32(out, Crc32(entry.mData));
            Put32(out, static_cast<uint32_t>(entry.mData.size()));
            Put32(out, static_cast<uint32_t>(entry.mData.size()));
            Put16(out, static_cast<uint32_t>(entry.mName.size()));
            Put16(out, static_cast<uint32_t>(entry.mCentralExtra.size()));
            Put16(out, 0);                          // comment length
            Put16(out, 0);                          // disk number start
            Put16(out, 0);                          // internal attributes
            Put32(out, 0);                          // external attributes
            Put32(out, localOffsets[i]);            // offset of the local header
            PutText(out, entry.mName);
            PutBytes(out, entry.mCentralExtra);
        }
        const uint32_t centralSize = static_cast<uint32_t>(out.size()) - centralStart;
        Put32(out, 0x06054B50);                     // end of central directory signature
        Put16(out, 0);                              // this disk
        Put16(out, 0);                              // disk of the central directory
        Put16(out, static_cast<uint32_t>(entries.size())); // entries on this disk
        Put16(out, static_cast<uint32_t>(entries.size())); // entries in all
        Put32(out, centralSize);
        Put32(out, centralStart);
        Put16(out, 0);                              // comment length
        return out;
    }
};

class ConsoleCapture : public ConsoleCaptureBase {
public:
    const std::vector<CapturedLine>& Lines() const { return Captured(); }
};

} // namespace ziptest
