#ifndef CFG_VAULT_TEST_UTIL_H
#define CFG_VAULT_TEST_UTIL_H
// Helpers of the registry tests: store files built byte by byte. Scratch
// folders and whole-file access come from the shared test support.
#include <cstddef>
#include <vector>

namespace cfgtest {

typedef std::vector<unsigned char> Bytes;

inline void putU32BE(Bytes& b, unsigned int v)
{
    b.push_back(static_cast<unsigned char>(v >> 24));
    b.push_back(static_cast<unsigned char>(v >> 16));
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

inline void putU16BE(Bytes& b, unsigned short v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// Standard reflected CRC-32, bit by bit (independent of the library's table).
inline unsigned int crc32(const unsigned char* p, size_t n)
{
    unsigned int crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// A store file as the format defines it: CRC of the rest, method byte,
// payload (tree image, then the session).
inline Bytes makeStoreFile(const Bytes& treeImage, unsigned int session, unsigned char method = 0,
                           const Bytes* pContainerBody = nullptr)
{
    Bytes container;
    container.push_back(method);
    if (pContainerBody != nullptr) {
        container.insert(container.end(), pContainerBody->begin(), pContainerBody->end());
    } else {
        container.insert(container.end(), treeImage.begin(), treeImage.end());
        putU32BE(container, session);
    }
    Bytes file;
    putU32BE(file, crc32(container.data(), container.size()));
    file.insert(file.end(), container.begin(), container.end());
    return file;
}

} // namespace cfgtest

#endif
