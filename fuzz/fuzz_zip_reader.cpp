// Fuzz target: the zip reader on arbitrary archive bytes. Builds the
// directory, looks members up, lists folders and extracts every member. The
// sizes a damaged directory announces (up to 4 GiB per member) do not decide
// the memory the reader takes: it reads no more than the input holds and
// inflates into a buffer that grows with the output, so every member is
// extracted, whatever it announces.
#include "CArcKit.h"
#include "CArcKitCentralDirectory.h"
#include "CArcKitFileHeader.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "HmiAssert.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

namespace {

void quiet(const SHmiAssertReport&, void*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool hooked = (HmiSetAssertHook(&quiet, nullptr), true);
    (void)hooked;
    if (size > 0x7FFFFFFF) {
        return 0;
    }
    CHmiBufferStreamRO stream(data, static_cast<unsigned int>(size));
    CArcKit::isZip(&stream);
    std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
    if (!dir) {
        return 0;
    }
    std::list<CArcKitFileHeader*> all;
    dir->getFilesOfFolder("", all);
    for (HMI_POSITION pos = dir->getFolders().getHeadPosition(); pos != nullptr;) {
        std::list<CArcKitFileHeader*> inFolder;
        dir->getFilesOfFolder(dir->getFolders().getNext(pos).str(), inFolder);
    }
    for (CArcKitFileHeader* h : all) {
        // A listed file is found by its name, unless the name starts with a
        // separator (requests are taken without their leading separators).
        const char first = h->getFileName().getAt(0);
        if (first != '/' && first != '\\' && dir->getFile(h->getFileName()) == nullptr) {
            __builtin_trap();
        }
        std::unique_ptr<CHmiBufferStream> content(h->getFileContent());
        if (content && content->getLength() > h->getUncompressedSize()) {
            __builtin_trap(); // never more than announced
        }
    }
    return 0;
}
