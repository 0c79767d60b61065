/*
 * Saves objects to files and loads them back through their type's serialize operation, and saves
 * raw bytes. Both ways of saving fill a ".partial" file next to the target and rename it into
 * place as the last step. Saving reports failure as false plus a message in error; loading gives
 * only the bool.
 */
#include "ResourceFile.h"

#include "core/Console.h"
#include "filesys/FileInterface.h"
#include "filesys/FileWin32.h"
#include "meta/MetaStream.h"

#include <filesystem>
#include <fstream>

namespace ResourceFile {

bool Write(void* object, MetaClassDescription* type, const std::string& path, std::string& error)
{
    return Write(
        [&](MetaStream& stream) {
            return Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream) == eMetaOpSuccess;
        },
        path, error);
}

// Runs serialize twice, first into memory and then into the file, so the callback must produce the
// same output on each call. An object that fails the first run is reported before any file is
// opened.
bool Write(const std::function<bool(MetaStream&)>& serialize, const std::string& path, std::string& error)
{
    MetaStream trial;
    trial.OpenMemory(String(path.c_str()), eMetaStream_Write);
    if (!serialize(trial) || trial.IsFailed()) {
        error = "the object for " + path + " cannot be serialized";
        return false;
    }
    // Written beside the file and renamed over it: a failed write leaves
    // the old file, or none.
    const std::string partial = path + ".partial";
    FileWin32 out;
    if (!out.Open(String(partial.c_str()), FileInterface::eModeWrite, 0)) {
        error = "cannot write " + path;
        return false;
    }
    MetaStream stream;
    bool ok = stream.Open(&out, eMetaStream_Write);
    if (ok) {
        ok = serialize(stream) && !stream.IsFailed();
        // Close comes before "&& ok" so that it runs even after a failed serialize; the stream
        // closes before the file it writes to.
        ok = stream.Close() && ok;
    }
    ok = out.Close() && ok;
    std::error_code failure;
    if (ok)
        std::filesystem::rename(partial, path, failure);
    if (!ok || failure) {
        // Reuses failure, so the rename's own reason is gone by the time the message is made.
        std::filesystem::remove(partial, failure);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// On false the object may already be partly filled.
bool Read(void* object, MetaClassDescription* type, const std::string& path)
{
    ConsoleBase* console = ConsoleBase::GetGlobal();
    if (console != nullptr)
        console->SetEchoToStdStreams(false);
    FileWin32 in;
    bool ok = in.Open(String(path.c_str()), FileInterface::eModeRead, 0);
    if (ok) {
        MetaStream stream;
        ok = stream.Open(&in, eMetaStream_Read);
        if (ok) {
            ok = Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream) == eMetaOpSuccess &&
                 !stream.IsFailed();
            ok = stream.Close() && ok;
        }
        in.Close();
    }
    if (console != nullptr)
        console->SetEchoToStdStreams(true);
    return ok;
}

bool WriteBytes(const std::string& path, const void* bytes, size_t size, std::string& error)
{
    const std::string partial = path + ".partial";
    std::error_code failure;
    // A missing leftover is no error here, so the result is ignored.
    std::filesystem::remove(partial, failure);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), std::streamsize(size));
        out.close();
        // Stream failure bits stick, so this one test covers open, write and close.
        if (!out) {
            std::filesystem::remove(partial, failure);
            error = "cannot write " + path;
            return false;
        }
    }
    std::filesystem::rename(partial, path, failure);
    if (failure) {
        std::filesystem::remove(partial, failure);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace ResourceFile
