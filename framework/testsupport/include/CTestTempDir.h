#ifndef C_TEST_TEMP_DIR_H
#define C_TEST_TEMP_DIR_H
// A scratch folder for one test: made fresh below $TMPDIR (or /tmp when it is
// unset or too long for a Unix socket path inside it), unique for every object
// in every process, and removed with everything in it when the object goes.
#include <string>
#include <vector>

namespace hmitest {

class CTestTempDir {
public:
    // 'tag' starts the folder's name (tag.<pid>.XXXXXX); keep it short.
    explicit CTestTempDir(const std::string& tag = "hmitest");
    ~CTestTempDir();
    CTestTempDir(const CTestTempDir&) = delete;
    CTestTempDir& operator=(const CTestTempDir&) = delete;

    // The folder, or empty when it could not be made.
    const std::string& path() const { return m_path; }
    // A name inside the folder (nothing is created).
    std::string file(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file below the folder (folders on the way are made); its path.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string write(const std::string& relative, const std::vector<unsigned char>& content) const;
    // The whole file below the folder; empty when it cannot be read.
    std::vector<unsigned char> read(const std::string& relative) const;
    // Makes 'relative' a symbolic link to 'target' (folders on the way are made); its path.
    std::string link(const std::string& relative, const std::string& target) const;
    // Makes a folder below the folder, with the folders on the way; its path.
    std::string makeDirs(const std::string& relative) const;

    // Runs a shell command line (/bin/sh -c) inside the folder, output
    // inherited, within a generous bound; true when it exits with 0.
    bool sh(const std::string& command) const;

    // Removes a file or a folder with everything in it; false when something stayed.
    static bool removeTree(const std::string& path);

private:
    std::string m_path;
};

} // namespace hmitest

#endif
