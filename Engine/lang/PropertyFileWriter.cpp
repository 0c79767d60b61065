/*
 * Brackets one property set write between two changes of the file's access, and reports success
 * only when both serializing and closing succeeded.
 */
#include "lang/PropertyFileWriter.h"

#include "filesys/FileSysBase.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"

bool WritePropertySetFile(const String& fileName, const String& path, PropertySet& set)
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    fileSys->SetFileWritable(fileName, 1);
    MetaStream stream;
    bool written = false;
    if (stream.Open(path, eMetaStream_Write)) {
        written = Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                         eMetaOpSerialize, &stream) != eMetaOpFail;
        // A failed stream leaves the file as it was on closing.
        if (!written)
            stream.SetFailed();
        // Close stands first so that the stream is closed here even when serialization has failed.
        written = stream.Close() && written;
    }
    fileSys->SetFileWritable(fileName, 2);
    return written;
}
