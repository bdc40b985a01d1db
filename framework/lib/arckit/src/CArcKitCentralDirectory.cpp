#include "CArcKitCentralDirectory.h"

#include "CArcKitEndOfCentralDirectoryRecord.h"
#include "CArcKitFileHeader.h"
#include "HmiAssert.h"
#include "IHmiStream.h"
#include "QTX_tracesite.h"

#include <memory>
#include <new>
#include <functional>
#include <vector>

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

// Slots for 'count' names: a power of two, at least twice the count.
size_t slotCount(size_t count)
{
    size_t n = 16;
    while (n < 2 * count) {
        n *= 2;
    }
    return n;
}

// The slot of 'name' in an open-addressed table of slots {nHash, pointer}:
// the one holding it, or the free (null) slot where it goes. nameOf gives
// the name a used slot stands for. The table always has a free slot.
template <class TSlots, class TNameOf>
auto& findSlot(TSlots& slots, size_t hash, std::string_view name, TNameOf nameOf)
{
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        auto& slot = slots[i];
        if (slot.p == nullptr || (slot.nHash == hash && nameOf(slot) == name)) {
            return slot;
        }
    }
}

// A folder name of the directory's folder list.
struct SFolderSlot {
    size_t nHash;
    const std::string* p;
};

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
    // slots point to the list's strings, which stay where they are. Both
    // tables have their final size from the start.
    const unsigned int entries = record->getNumberOfDirEntries();
    std::vector<SFolderSlot> folderNames(slotCount(entries), SFolderSlot{0, nullptr});
    dir->m_firstByName.assign(slotCount(entries), SNameSlot{0, nullptr});
    const std::hash<std::string_view> hashOf;
    auto folderName = [](const SFolderSlot& slot) { return std::string_view(*slot.p); };
    auto fileName = [](const SNameSlot& slot) { return std::string_view(slot.p->fileName().str()); };
    auto addFolder = [&](const std::string_view folder, size_t hash, SFolderSlot& slot) {
        HMI_POSITION pos = dir->m_folders.addTail(THmiString<char>(folder.data(), folder.size()));
        if (pos != nullptr && slot.p == nullptr) {
            slot = SFolderSlot{hash, &dir->m_folders.getAt(pos).str()};
        }
    };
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
        const std::string_view name(header->fileName().str());
        if (!name.empty() && name.back() == '/') {
            // A folder entry.
            const std::string_view folder = name.substr(0, name.size() - 1);
            const size_t hash = hashOf(folder);
            addFolder(folder, hash, findSlot(folderNames, hash, folder, folderName));
            continue;
        }
        if (dir->m_files.addTail(header.get()) == nullptr) {
            return nullptr;
        }
        CArcKitFileHeader* file = header.release(); // the directory's now
        // The first file of a name is the one getFile finds.
        const size_t hash = hashOf(name);
        SNameSlot& slot = findSlot(dir->m_firstByName, hash, name, fileName);
        if (slot.p == nullptr) {
            slot = SNameSlot{hash, file};
        }
        // Only the file's immediate parent folder is recorded.
        const std::string_view::size_type slash = name.rfind('/');
        if (slash != std::string_view::npos && slash >= 1) {
            const std::string_view folder = name.substr(0, slash);
            if (bLastFolder && folder == lastFolder) {
                continue;
            }
            const size_t folderHash = hashOf(folder);
            SFolderSlot& found = findSlot(folderNames, folderHash, folder, folderName);
            if (found.p == nullptr) {
                addFolder(folder, folderHash, found);
            }
            if (found.p != nullptr) {
                lastFolder = *found.p;
                bLastFolder = true;
            }
        }
    }
    return dir.release();
}

CArcKitFileHeader* CArcKitCentralDirectory::getFile(const THmiString<char>& name) const
{
    QTX_TRACE(Zip_CArcKitCentralDirectory_getFile, "CArcKitCentralDirectory: Requesting file %s from zip file.",
              name.c_str());
    if (m_firstByName.empty()) {
        return nullptr;
    }
    const std::string_view wanted(skipSeparators(name.c_str()));
    const SNameSlot& slot = findSlot(m_firstByName, std::hash<std::string_view>()(wanted), wanted,
                                     [](const SNameSlot& s) { return std::string_view(s.p->fileName().str()); });
    return slot.p;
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
