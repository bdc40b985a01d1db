#include "CArcKitCentralDirectory.h"

#include "CArcKitEndOfCentralDirectoryRecord.h"
#include "CArcKitFileHeader.h"
#include "HmiAssert.h"
#include "IHmiStream.h"
#include "QTX_tracesite.h"

#include <memory>
#include <new>
#include <unordered_set>

QTX_SCOPE(Zip_CArcKitCentralDirectory_getFile, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

// The request without its leading '/' and '\\' characters.
const char* skipSeparators(const char* name)
{
    while (*name == '/' || *name == '\\') {
        ++name;
    }
    return name;
}

} // namespace

CArcKitCentralDirectory::CArcKitCentralDirectory() = default;

CArcKitCentralDirectory::~CArcKitCentralDirectory()
{
    for (CArcKitFileHeader* header : m_files) {
        delete header;
    }
    m_firstByName.clear();
    m_files.removeAll();
    m_folders.removeAll();
}

CArcKitCentralDirectory* CArcKitCentralDirectory::createFromStream(IHmiStream* stream)
{
    if (stream == nullptr) {
        HMI_ASSERT("trying to create CArcKitCentralDirectory from nullptr stream" && false);
        return nullptr;
    }
    std::unique_ptr<CArcKitEndOfCentralDirectoryRecord> endRecord(
        CArcKitEndOfCentralDirectoryRecord::createFromStream(stream));
    if (endRecord == nullptr) {
        HMI_ASSERT("could not create CArcKitEndOfCentralDirectoryRecord" && false);
        return nullptr;
    }
    if (endRecord->getDiskOfCentralDir() != 0) {
        HMI_ASSERT("zips spanning multiple files are not supported" && false);
        return nullptr;
    }
    // Owned here until it is complete; every refusal below frees it.
    std::unique_ptr<CArcKitCentralDirectory> dir(new (std::nothrow) CArcKitCentralDirectory());
    if (!dir) {
        return nullptr;
    }
    dir->m_pEndRecord = std::move(endRecord);
    const CArcKitEndOfCentralDirectoryRecord* record = dir->m_pEndRecord.get();

    // A failed seek leaves the stream at its end, where the first header read fails.
    stream->seek(static_cast<long>(record->getDiskRelativeOffset()), IHmiStream::eSeekBegin);

    // Every name already in m_folders (explicit folder entries included),
    // so that recording a file's parent folder does not walk the list. The
    // keys point into the list's strings, which stay where they are.
    std::unordered_set<std::string_view> folderNames;
    const unsigned int entries = record->getNumberOfDirEntries();
    // Both tables at their final size from the start: no rehash walks the
    // nodes again while the directory grows.
    folderNames.reserve(entries);
    dir->m_firstByName.reserve(entries);
    // The parent folder of the previous file: files of one folder usually
    // follow each other, and then the table is not asked again.
    std::string_view lastFolder;
    bool bLastFolder = false;
    for (unsigned int i = 0; i < entries; ++i) {
        std::unique_ptr<CArcKitFileHeader> header(CArcKitFileHeader::createFromStream(stream));
        if (header == nullptr) {
            HMI_ASSERT("error creating CArcKitFileHeader" && false);
            return nullptr;
        }
        const THmiString<char>& name = header->fileName();
        const size_t length = name.getLength();
        if (length > 0 && name.getAt(length - 1) == '/') {
            // A folder entry.
            HMI_POSITION pos = dir->m_folders.addTail(name.mid(0, length - 1));
            if (pos != nullptr) {
                folderNames.insert(dir->m_folders.getAt(pos).str());
            }
            continue;
        }
        if (dir->m_files.addTail(header.get()) == nullptr) {
            return nullptr;
        }
        CArcKitFileHeader* file = header.release(); // the directory's now
        // The first file of a name is the one getFile finds.
        dir->m_firstByName.emplace(std::string_view(file->fileName().str()), file);
        // Only the file's immediate parent folder is recorded.
        const std::string::size_type slash = name.str().rfind('/');
        if (slash != std::string::npos && slash >= 1) {
            const std::string_view folder(name.str().data(), slash);
            if (bLastFolder && folder == lastFolder) {
                continue;
            }
            const auto found = folderNames.find(folder);
            if (found != folderNames.end()) {
                lastFolder = *found;
                bLastFolder = true;
            } else {
                HMI_POSITION pos = dir->m_folders.addTail(name.mid(0, slash));
                if (pos != nullptr) {
                    lastFolder = *folderNames.insert(dir->m_folders.getAt(pos).str()).first;
                    bLastFolder = true;
                }
            }
        }
    }
    return dir.release();
}

CArcKitFileHeader* CArcKitCentralDirectory::getFile(const THmiString<char>& name) const
{
    QTX_TRACE(Zip_CArcKitCentralDirectory_getFile, "CArcKitCentralDirectory: Requesting file %s from zip file.",
              name.c_str());
    const auto found = m_firstByName.find(std::string_view(skipSeparators(name.c_str())));
    return found != m_firstByName.end() ? found->second : nullptr;
}

void CArcKitCentralDirectory::getFilesOfFolder(const std::string& folder, std::list<CArcKitFileHeader*>& out) const
{
    const std::string prefix(skipSeparators(folder.c_str()));
    for (CArcKitFileHeader* header : m_files) {
        if (header == nullptr) {
            HMI_ASSERT("CArcKitFileCentralDirectory: got nullptr file header" && false);
            continue;
        }
        if (header->getFileName().str().compare(0, prefix.size(), prefix) == 0) {
            out.push_back(header);
        }
    }
}
