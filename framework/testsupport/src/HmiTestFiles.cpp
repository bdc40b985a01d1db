/*
 * Small file and descriptor helpers for tests built on stdio, std::filesystem, /proc and poll;
 * failures show as empty results, false or 0 rather than exceptions.
 */
#include "HmiTestFiles.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hmitest {

Bytes readFile(const std::string& path)
{
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    unsigned char buf[65536];
    size_t n;
    // 64 KiB chunks until fread returns 0; a read error then ends with what was read so far.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    std::fclose(f);
    return out;
}

std::string readText(const std::string& path)
{
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

bool writeFile(const std::string& path, const Bytes& data)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        // The result is not checked here: fopen below reports a path that could not be made, such
        // as one below a regular file.
        std::filesystem::create_directories(parent, ec);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is checked too, since buffered bytes are written there.
    return std::fclose(f) == 0 && ok;
}

bool writeText(const std::string& path, const std::string& text)
{
    return writeFile(path, Bytes(text.begin(), text.end()));
}

bool exists(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link whose target is missing counts as absent.
    return stat(path.c_str(), &st) == 0;
}

size_t countOpenFds(int pid)
{
    const std::string path = pid == 0 ? "/proc/self/fd" : "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (const dirent* e = readdir(dir)) {
        // "." and ".." are skipped; each other entry is one descriptor.
        n += e->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return n;
}

bool readExact(int fd, void* p, size_t n, int timeoutMs)
{
    unsigned char* at = static_cast<unsigned char*>(p);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (n > 0) {
        // The remaining time is recomputed each round so the bound covers all reads together; poll
        // returning 0 is the time-out and read returning 0 the end. Bytes read before a failure
        // are gone from fd.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int rc = poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0) {
            return false;
        }
        const ssize_t r = read(fd, at, n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        at += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

} // namespace hmitest
