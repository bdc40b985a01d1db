#ifndef CFG_VAULT_TEST_UTIL_H
#define CFG_VAULT_TEST_UTIL_H
// Helpers of the registry tests: a scratch folder and raw file access.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cfgtest {

typedef std::vector<unsigned char> Bytes;

// A fresh folder below $TMPDIR (or /tmp), removed with its files at the end.
class CTempDir {
public:
    CTempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cfgvault.XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) {
            m_path = buf.data();
        }
    }
    ~CTempDir() { removeTree(m_path); }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    static void removeTree(const std::string& path)
    {
        if (path.empty()) {
            return;
        }
        DIR* d = opendir(path.c_str());
        if (d != nullptr) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") {
                    removeTree(path + "/" + n);
                }
            }
            closedir(d);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

private:
    std::string m_path;
};

inline bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline Bytes readBytes(const std::string& path)
{
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    std::fclose(f);
    return out;
}

inline bool writeBytes(const std::string& path, const Bytes& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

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
