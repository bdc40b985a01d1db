/*
 * A gtest fixture that gives each test its own freshly made folder under the system temp directory
 * and deletes it with its contents afterwards. The tests' file helpers and shell commands work
 * relative to that folder. The seeded data makers return the same bytes for the same seed and
 * size.
 */
#ifndef ARCKIT_TEMP_DIR_H
#define ARCKIT_TEMP_DIR_H
// Test fixture: a fresh temporary folder per test, removed afterwards, with
// helpers to run the real archivers (Info-ZIP, Python) inside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

class ArcKitTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        const std::string unique = std::to_string(rd()) + "-" + std::to_string(rd());
        m_dir = std::filesystem::temp_directory_path() / ("arckit-test-" + unique);
        // create_directories returns false when the folder already exists, so a name collision
        // fails the setup instead of sharing another test's folder.
        ASSERT_TRUE(std::filesystem::create_directories(m_dir));
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown; the
        // failure is ignored.
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Runs a shell command inside the folder; true when it exits with 0.
    bool sh(const std::string& command) const
    {
        // cd and the command run in one shell, so the command's working directory is the test
        // folder; success means a zero status from std::system.
        const std::string line = "cd '" + m_dir.string() + "' && " + command;
        return std::system(line.c_str()) == 0;
    }

    void writeFile(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        const std::filesystem::path p = m_dir / name;
        // Intermediate folders are created, so names like "sub/file.bin" work.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void writeText(const std::string& name, const std::string& text) const
    {
        writeFile(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    std::vector<unsigned char> readFile(const std::string& name) const
    {
        std::ifstream f(m_dir / name, std::ios::binary);
        // A file that cannot be opened reads as an empty vector.
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    static std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<unsigned char> b(n);
        for (auto& c : b) {
            c = static_cast<unsigned char>(rng());
        }
        return b;
    }
    static std::vector<unsigned char> textBytes(size_t n, unsigned seed)
    {
        std::mt19937 rng(seed);
        const char* words[] = {"station ", "volume ", "route ", "contact ", "album ", "traffic\n"};
        std::vector<unsigned char> b;
        while (b.size() < n) {
            const char* w = words[rng() % 6];
            b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        }
        // The last word is cut so the result is exactly n bytes.
        b.resize(n);
        return b;
    }

    std::filesystem::path m_dir;
};

#endif
