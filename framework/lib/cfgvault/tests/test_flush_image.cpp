// A flush patches only the records stored since the last one into the file it
// keeps: after any sequence of changes the written file must be byte for byte
// the file a registry without that history writes for the same state.
#include "CCfgVault.h"
#include "CHmiBufferStream.h"
#include "CHmiFlashFS.h"
#include "CTestTempDir.h"
#include "CfgVaultTestUtil.h"
#include "HmiDiagCapture.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using cfgtest::Bytes;

namespace {

const unsigned int kBuild = 77;
const unsigned int kOwner = 5;

// The readable store file with the highest session; empty when none reads.
Bytes newestFile(const std::string& base, unsigned int* pSession = nullptr)
{
    Bytes best;
    unsigned int bestSession = 0;
    for (const char* suffix : {"", ".0", ".1"}) {
        const std::string p = base + suffix;
        CHmiFlashFS::SFileInfo info;
        CHmiBufferStream image;
        if (CHmiFlashFS::readFile(p.c_str(), info, image) == CHmiFlashFS::eReadOk &&
            (best.empty() || info.nSession > bestSession)) {
            best = hmitest::readFile(p);
            bestSession = info.nSession;
        }
    }
    if (pSession != nullptr) {
        *pSession = bestSession;
    }
    return best;
}

// The tree image inside a store file written with method 0.
Bytes imageOf(const Bytes& file)
{
    return file.size() < 9 ? Bytes() : Bytes(file.begin() + 5, file.end() - 4);
}

Bytes imageOf(const CHmiAvlTree& tree)
{
    CHmiBufferStream s;
    EXPECT_TRUE(tree.storeData(&s));
    return Bytes(s.getData(), s.getData() + s.getLength());
}

THmiString<unsigned short> wide(const char* text)
{
    THmiString<unsigned short> s;
    s.format("%s", text);
    return s;
}

// Applications 1..5 with values of all three types, committed; write handles
// stay open (app -> handle).
typedef std::map<unsigned short, unsigned int> Handles;

void fill(CCfgVault& reg, Handles& h)
{
    for (unsigned short app = 1; app <= 5; ++app) {
        h[app] = reg.regInit(kOwner, app, true, false);
        ASSERT_NE(HKEY_INVALID, h[app]);
        for (unsigned short k = 0; k < 12; ++k) {
            switch (k % 3) {
            case 0:
                ASSERT_TRUE(reg.regWriteUInt32(h[app], k, k + app));
                break;
            case 1: {
                THmiString<unsigned short> s;
                s.format("app %u key %u", app, k);
                ASSERT_TRUE(reg.regWriteString(h[app], k, s));
                break;
            }
            default: {
                unsigned char b[9];
                for (unsigned int i = 0; i < sizeof b; ++i) {
                    b[i] = static_cast<unsigned char>(app * 16 + k + i);
                }
                ASSERT_TRUE(reg.regWriteBufferStream(h[app], k, CHmiBufferStream(b, sizeof b)));
                break;
            }
            }
        }
        ASSERT_TRUE(reg.regKeyCommit(h[app]));
    }
}

struct SChangePath {
    const char* name;
    std::function<void(CCfgVault&, Handles&)> change;
};

void commitAll(CCfgVault& reg, Handles& h)
{
    for (auto& e : h) {
        ASSERT_TRUE(reg.regKeyCommit(e.second));
    }
}

const SChangePath kPaths[] = {
    {"integer of the same length", [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.regWriteUInt32(h[3], 0, 9)); }},
    {"integer grows to the long form",
     [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.regWriteUInt32(h[3], 3, 0x12345678u)); }},
    {"integer shrinks to the compact form",
     [](CCfgVault& r, Handles& h) {
         ASSERT_TRUE(r.regWriteUInt32(h[1], 3, 0x12345678u));
         ASSERT_TRUE(r.regKeyCommit(h[1]));
         ASSERT_TRUE(r.regFlush(false));
         ASSERT_TRUE(r.regWriteUInt32(h[1], 3, 1));
     }},
    {"new sub key", [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.regWriteUInt32(h[2], 500, 1)); }},
    {"string grows", [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.regWriteString(h[4], 1, wide("a much longer text"))); }},
    {"string shrinks", [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.regWriteString(h[5], 4, wide(""))); }},
    {"key deleted", [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.keyDelete(h[1], 2)); }},
    {"empty buffer deletes",
     [](CCfgVault& r, Handles& h) { ASSERT_TRUE(r.regWriteBufferStream(h[5], 5, CHmiBufferStream())); }},
    {"value under a car key",
     [](CCfgVault& r, Handles& h) {
         unsigned int ck = r.regCarKeyOpen(h[2], 3);
         ASSERT_NE(HKEY_INVALID, ck);
         ASSERT_TRUE(r.regWriteUInt32(ck, 7, 0xABCDEF));
         ASSERT_TRUE(r.regClose(ck));
     }},
    {"car key copied between applications",
     [](CCfgVault& r, Handles& h) {
         unsigned int src = r.regInit(kOwner, 4, false, false);
         unsigned int dst = r.regCarKeyOpen(h[1], 2);
         r.regCarKeyCopy(1, src);
         ASSERT_TRUE(r.regClose(dst));
         ASSERT_TRUE(r.regClose(src));
     }},
    {"every value of an application removed",
     [](CCfgVault& r, Handles& h) {
         for (unsigned short k = 0; k < 12; ++k) {
             r.keyDelete(h[3], k);
         }
     }},
    {"new application in front", [](CCfgVault& r, Handles& h) {
         h[0] = r.regInit(kOwner, 0, true, false);
         ASSERT_TRUE(r.regWriteUInt32(h[0], 1, 1));
     }},
    {"new application at the end", [](CCfgVault& r, Handles& h) {
         h[254] = r.regInit(kOwner, 254, true, false);
         ASSERT_TRUE(r.regWriteString(h[254], 1, wide("last slot")));
     }},
    {"several applications in one flush",
     [](CCfgVault& r, Handles& h) {
         ASSERT_TRUE(r.regWriteUInt32(h[5], 0, 0xFFFFFFu));
         ASSERT_TRUE(r.regWriteUInt32(h[1], 0, 2));
         ASSERT_TRUE(r.keyDelete(h[3], 1));
         ASSERT_TRUE(r.regWriteString(h[2], 100, wide("x")));
     }},
    {"store deleted, then a commit", [](CCfgVault& r, Handles& h) {
         ASSERT_TRUE(r.regDelete());
         ASSERT_TRUE(r.regWriteUInt32(h[2], 0, 1234));
     }},
};

class FlushImageTest : public ::testing::Test {
protected:
    hmitest::CTestTempDir m_dir;
};

// Registry A flushes before and after the change; registry B makes the same
// changes and flushes once. A's file must be B's image with A's session.
TEST_F(FlushImageTest, EveryChangePathWritesTheFileOfAFreshRegistry)
{
    int n = 0;
    for (const SChangePath& path : kPaths) {
        SCOPED_TRACE(path.name);
        const std::string storeA = m_dir.file("a" + std::to_string(n));
        const std::string storeB = m_dir.file("b" + std::to_string(n));
        ++n;
        CCfgVault a(kBuild, "a", "", storeA.c_str(), 0);
        CCfgVault b(kBuild, "b", "", storeB.c_str(), 0);
        Handles ha;
        Handles hb;
        fill(a, ha);
        ASSERT_TRUE(a.regFlush(false));
        ASSERT_TRUE(a.regFlush(true)); // both numbered copies exist
        unsigned int before = 0;
        newestFile(storeA + ".ffs", &before);

        path.change(a, ha);
        commitAll(a, ha);
        ASSERT_TRUE(a.regFlush(false));
        fill(b, hb);
        path.change(b, hb);
        commitAll(b, hb);
        ASSERT_TRUE(b.regFlush(false));

        unsigned int session = 0;
        const Bytes fileA = newestFile(storeA + ".ffs", &session);
        const Bytes fileB = newestFile(storeB + ".ffs");
        EXPECT_GT(session, before);
        ASSERT_FALSE(fileB.empty());
        EXPECT_TRUE(fileA == cfgtest::makeStoreFile(imageOf(fileB), session)) << "files differ";

        // Nothing more to write; a value written back to what the file holds
        // is no change either.
        ASSERT_TRUE(a.regFlush(false));
        unsigned int again = 0;
        newestFile(storeA + ".ffs", &again);
        EXPECT_EQ(session, again);
    }
}

TEST_F(FlushImageTest, ValueChangedAndChangedBackIsNotWritten)
{
    const std::string store = m_dir.file("v");
    CCfgVault reg(kBuild, "v", "", store.c_str(), 0);
    Handles h;
    fill(reg, h);
    ASSERT_TRUE(reg.regFlush(false));
    unsigned int before = 0;
    const Bytes file = newestFile(store + ".ffs", &before);
    ASSERT_TRUE(reg.regWriteUInt32(h[2], 0, 999999));
    ASSERT_TRUE(reg.regKeyCommit(h[2]));
    ASSERT_TRUE(reg.regWriteUInt32(h[2], 0, 2));
    ASSERT_TRUE(reg.regKeyCommit(h[2]));
    ASSERT_TRUE(reg.regFlush(false));
    unsigned int after = 0;
    EXPECT_TRUE(file == newestFile(store + ".ffs", &after));
    EXPECT_EQ(before, after);
}

// A store reopened from its files, and one of another build version (emptied
// at open), write what a fresh store writes.
TEST_F(FlushImageTest, ReopenedStoreWritesOnlyItsChanges)
{
    const std::string store = m_dir.file("r");
    {
        CCfgVault reg(kBuild, "r", "", store.c_str(), 0);
        Handles h;
        fill(reg, h);
        ASSERT_TRUE(reg.regFlush(false));
    }
    unsigned int session = 0;
    const Bytes first = newestFile(store + ".ffs", &session);
    {
        CCfgVault reg(kBuild, "r", "", store.c_str(), 0);
        unsigned int w = reg.regInit(kOwner, 4, true, false);
        ASSERT_TRUE(reg.regFlush(false)); // unchanged: nothing written
        unsigned int s = 0;
        EXPECT_TRUE(first == newestFile(store + ".ffs", &s));
        EXPECT_EQ(session, s);
        ASSERT_TRUE(reg.regWriteUInt32(w, 0, 0x7FFFFFFF));
        ASSERT_TRUE(reg.regKeyCommit(w));
        ASSERT_TRUE(reg.regFlush(false));
    }
    const std::string fresh = m_dir.file("f");
    {
        CCfgVault reg(kBuild, "f", "", fresh.c_str(), 0);
        Handles h;
        fill(reg, h);
        ASSERT_TRUE(reg.regWriteUInt32(h[4], 0, 0x7FFFFFFF));
        ASSERT_TRUE(reg.regKeyCommit(h[4]));
        ASSERT_TRUE(reg.regFlush(false));
    }
    unsigned int s2 = 0;
    const Bytes second = newestFile(store + ".ffs", &s2);
    EXPECT_EQ(session + 1, s2);
    EXPECT_TRUE(second == cfgtest::makeStoreFile(imageOf(newestFile(fresh + ".ffs")), s2));

    // Another build version: the store starts empty and says so in its file.
    {
        CCfgVault reg(kBuild + 1, "r", "", store.c_str(), 0);
        unsigned int w = reg.regInit(kOwner, 1, true, false);
        ASSERT_NE(HKEY_INVALID, w);
        ASSERT_TRUE(reg.regFlush(false));
    }
    CHmiAvlTree empty;
    const unsigned int build = kBuild + 1;
    empty.setRecord(CHmiFlashFS::BUILD_VERSION_KEY, &build, sizeof build);
    unsigned int s3 = 0;
    const Bytes third = newestFile(store + ".ffs", &s3);
    EXPECT_EQ(s2 + 1, s3);
    EXPECT_TRUE(third == cfgtest::makeStoreFile(imageOf(empty), s3));
}

// 1,000 random stores on the flash store (new records, other lengths, same
// bytes again, empty records), a flush after each, now and then forced, a
// write that fails and a reopen: every written file equals the file built
// from a model tree kept beside it, and an unchanged flush writes nothing.
TEST_F(FlushImageTest, RandomStoresMatchAModelTree)
{
    const std::string base = m_dir.file("m.ffs");
    CHmiFlashFS fs(base.c_str(), kBuild);
    ASSERT_TRUE(fs.open(false));
    CHmiAvlTree model;
    model.setRecord(CHmiFlashFS::BUILD_VERSION_KEY, &kBuild, sizeof kBuild);
    std::mt19937 rng(2024);
    Bytes lastImage;
    for (int step = 0; step < 1000; ++step) {
        SCOPED_TRACE(step);
        const unsigned short key = static_cast<unsigned short>(rng() % 40);
        const unsigned int op = rng() % 4;
        Bytes data;
        const void* pOld = nullptr;
        unsigned int nOld = 0;
        if (op == 0 && model.getRecord(key, pOld, nOld)) {
            data.assign(static_cast<const unsigned char*>(pOld), static_cast<const unsigned char*>(pOld) + nOld);
        } else if (op == 1 && model.getRecord(key, pOld, nOld)) {
            data.resize(nOld); // same length, other bytes
            for (auto& c : data) {
                c = static_cast<unsigned char>(rng());
            }
        } else {
            data.resize(rng() % 3 == 0 ? 0 : rng() % 300);
            for (auto& c : data) {
                c = static_cast<unsigned char>(rng());
            }
        }
        ASSERT_TRUE(fs.store(key, data.data(), static_cast<unsigned int>(data.size())));
        model.setRecord(key, data.data(), static_cast<unsigned int>(data.size()));

        if (step % 97 == 50) {
            // The file to write is a folder: the flush fails, the next one
            // writes the same change.
            const std::string target = fs.getPath(fs.getVersion());
            unlink(target.c_str());
            ASSERT_EQ(0, mkdir(target.c_str(), 0700));
            CHmiDiagCapture cap;
            EXPECT_EQ(imageOf(model) == lastImage, fs.flush(false)); // unchanged: nothing to write
            ASSERT_EQ(0, rmdir(target.c_str()));
        }
        if (step % 211 == 100) {
            fs.close(); // flushes the change
            ASSERT_TRUE(fs.open(false));
            lastImage = imageOf(model);
        }
        const bool bForce = step % 13 == 0;
        const unsigned int before = fs.getSession();
        const std::string target = fs.getPath(fs.getVersion());
        ASSERT_TRUE(fs.flush(bForce));
        const Bytes image = imageOf(model);
        if (!bForce && image == lastImage) {
            EXPECT_EQ(before, fs.getSession());
            continue;
        }
        ASSERT_EQ(before + 1, fs.getSession());
        ASSERT_TRUE(hmitest::readFile(target) == cfgtest::makeStoreFile(image, fs.getSession()));
        lastImage = image;
    }
}

} // namespace
