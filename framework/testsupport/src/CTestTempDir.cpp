/*
 * Creates a uniquely named scratch folder for a test and removes it with everything in it when the
 * object goes. The helpers write, link and make folders below it, creating the parent folders and
 * ignoring those errors, and sh runs a shell line with the folder as working folder through
 * CTestChildProcess. removeTree gives owner rights back to every folder before removing, so
 * folders a test locked do not stop the removal.
 */
#include "CTestTempDir.h"

#include "CTestChildProcess.h"
#include "HmiTestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace hmitest {

namespace fs = std::filesystem;

namespace {
// Room is left for socket names inside the folder (108 bytes in all).
const size_t kMaxBaseLength = 60;
}

CTestTempDir::CTestTempDir(const std::string& tag)
{
    const char* base = std::getenv("TMPDIR");
    const std::string root =
        base != nullptr && *base != '\0' && std::string(base).size() < kMaxBaseLength ? base : "/tmp";
    // Example: tag "tsup" in process 4242 gives /tmp/tsup.4242.XXXXXX, whose six X's mkdtemp
    // replaces while it creates the folder with mode 0700.
    const std::string templ = root + "/" + tag + "." + std::to_string(getpid()) + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // On failure the path stays empty and the destructor removes nothing.
    if (mkdtemp(buf.data()) != nullptr) {
        m_path = buf.data();
    }
}

CTestTempDir::~CTestTempDir()
{
    if (!m_path.empty()) {
        removeTree(m_path);
    }
}

std::string CTestTempDir::write(const std::string& relative, const std::string& content) const
{
    const fs::path p = file(relative);
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

std::string CTestTempDir::write(const std::string& relative, const std::vector<unsigned char>& content) const
{
    const std::string p = file(relative);
    writeFile(p, content);
    return p;
}

std::vector<unsigned char> CTestTempDir::read(const std::string& relative) const
{
    return readFile(file(relative));
}

bool CTestTempDir::sh(const std::string& command) const
{
    return CTestChildProcess::shell(command, m_path) == 0;
}

std::string CTestTempDir::link(const std::string& relative, const std::string& target) const
{
    const fs::path p = file(relative);
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    fs::create_symlink(target, p, ec);
    return p.string();
}

std::string CTestTempDir::makeDirs(const std::string& relative) const
{
    const fs::path p = file(relative);
    std::error_code ec;
    fs::create_directories(p, ec);
    return p.string();
}

bool CTestTempDir::removeTree(const std::string& path)
{
    std::error_code ec;
    // Tests take rights away from folders; give them back so that the tree goes.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Each folder gets its rights when the iterator yields it, before the next increment
            // descends into it; links are skipped because permissions would change their target.
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
    }
    // Earlier errors only concern the restoring of rights; the result reports the removal alone.
    ec.clear();
    fs::remove_all(path, ec);
    return !ec;
}

} // namespace hmitest
