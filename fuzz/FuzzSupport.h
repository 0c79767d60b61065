// Shared pieces of the fuzz targets: a console that keeps quiet, the input as
// a memory file, and a scratch folder for the readers that take files from
// disk.
#pragma once

#include "core/Console.h"
#include "filesys/FileMemory.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace Fuzz {

// Console lines go nowhere: the readers report every damaged input.
inline void QuietConsole()
{
    static ConsoleBase* sConsole = [] {
        ConsoleBase* console = new ConsoleBase;
        console->SetEchoToStdStreams(false);
        return console;
    }();
    ConsoleBase::SetGlobal(sConsole);
}

// The class table of the running program for these types, so that a body
// read from memory gets past the version checks.
template <class... Ts>
std::vector<MetaStream::ClassEntry> EntriesOf()
{
    std::vector<MetaStream::ClassEntry> entries;
    for (MetaClassDescription* type : {MetaClassDescriptionStore<Ts>::Get()...}) {
        SerializedVersionInfo* info = type->GetSerializedVersionInfo();
        entries.push_back({type->mHash, info != nullptr ? info->mVersionCrc : 0});
    }
    return entries;
}

// The built-in types' operations, once.
inline void RegisterTypes()
{
    static const bool sRegistered = [] {
        Meta::RegisterIntrinsicGroups();
        return true;
    }();
    (void)sRegistered;
}

// Reads the file in odd pieces to its end, then again from a later position
// (a seek back restarts a zip entry, and reads an archive chunk again).
inline void ReadThrough(FileInterface* file)
{
    static uint8_t sBuffer[4096];
    const int64_t size = file->GetSize();
    int64_t total = 0;
    for (int64_t got; total < size && (got = file->Read(sBuffer, 1000)) > 0;)
        total += got;
    file->Seek(size / 2, FileInterface::eSeekBegin);
    file->Read(sBuffer, sizeof(sBuffer));
}

// The input as a read-only file of the engine, positioned at its start.
inline FileMemory* MemoryFile(const uint8_t* data, size_t size, const char* name)
{
    FileMemory* file = new FileMemory;
    if (size > 0)
        file->Write(data, static_cast<int64_t>(size));
    file->Seek(0, FileInterface::eSeekBegin);
    file->SetName(String(name));
    return file;
}

// A folder of this process under the temporary folder, removed at exit.
// The path is never destroyed: the exit handler that removes the folder
// would otherwise run after it (registered while it was being made).
inline const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path* const spFolder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return new std::filesystem::path(pattern);
    }();
    return *spFolder;
}

inline void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace Fuzz
