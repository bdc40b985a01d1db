// Crash consistency: a child process changes, commits and flushes values in
// a loop and is killed with SIGKILL at random moments. After every kill the
// store must hold exactly the state of the last flush that returned, or of
// the flush that was running when its file got written whole.
#include "CCfgVault.h"
#include "CHmiBufferStream.h"
#include "CHmiFlashFS.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

const unsigned int kBuild = 0xC0FFEE;
const unsigned short kApp = 1;
const unsigned short kFirstStaticApp = 10;
const unsigned short kStaticApps = 80; // bulk so that writing a file takes a while
const unsigned short kStaticKeys = 48;
const unsigned short kCarKey = 5;
const unsigned int kReady = 0xFFFFFFFFu; // sent once the child has opened the store

unsigned int intValue(unsigned int gen, unsigned int k)
{
    // Unsigned arithmetic wraps modulo 2^32. For example, generation 1, key 1 gives 2654435761 +
    // 40503 = 2654476264.
    return gen * 2654435761u + k * 40503u; // spans compact and full integers
}

THmiString<unsigned short> textValue(unsigned int gen)
{
    THmiString<unsigned short> s;
    s.format("generation %u", gen);
    return s;
}

CHmiBufferStream bufferValue(unsigned int gen)
{
    CHmiBufferStream b;
    // The buffer has 1 + gen % 97 bytes, so 1 to 97. For example, generation 98 gives 2 bytes,
    // with the byte values cut to 8 bits.
    for (unsigned int i = 0; i < 1 + gen % 97; ++i) {
        unsigned char c = static_cast<unsigned char>(gen + i);
        b.write(&c, 1);
    }
    return b;
}

unsigned int staticValue(unsigned short app, unsigned short key)
{
    // For example, application 10, key 0 gives 10000. verifyStore recomputes these values to check
    // the bulk data.
    return app * 1000u + key;
}

bool writeGeneration(CCfgVault& reg, unsigned int app, unsigned int ck, unsigned int gen)
{
    // Each call comes before "&& ok", so every write still runs after one fails. The car key holds
    // ~gen, which ties it to the same generation as the application.
    bool ok = reg.regWriteUInt32(app, 0, gen);
    for (unsigned short k = 1; k <= 20; ++k) {
        ok = reg.regWriteUInt32(app, k, intValue(gen, k)) && ok;
    }
    ok = reg.regWriteString(app, 30, textValue(gen)) && ok;
    ok = reg.regWriteBufferStream(app, 31, bufferValue(gen)) && ok;
    ok = reg.regWriteUInt32(ck, 0, ~gen) && ok;
    return ok;
}

// The child: never returns.
void runChild(const std::string& store, int ackFd)
{
    CCfgVault reg(kBuild, "crash", "", store.c_str(), 0);
    unsigned int app = reg.regInit(getpid(), kApp, true, false);
    unsigned int ck = reg.regCarKeyOpen(app, kCarKey);
    // The exit codes 2, 3 and 4 mark different failures. The parent only checks that the child was
    // killed by a signal, so any of them fails the test.
    if (app == HKEY_INVALID || ck == HKEY_INVALID) {
        _exit(2);
    }
    unsigned int gen = 0;
    reg.regReadUInt32(app, 0, gen);
    // Generation 0 means no stored generation: a first run, or a store with every copy lost. Only
    // then is the bulk data written and committed.
    if (gen == 0) {
        // Bulk data of other applications, first flushed with generation 1.
        for (unsigned short a = kFirstStaticApp; a < kFirstStaticApp + kStaticApps; ++a) {
            unsigned int h = reg.regInit(getpid(), a, true, false);
            for (unsigned short k = 0; k < kStaticKeys; ++k) {
                if (k % 3 == 2) {
                    THmiString<unsigned short> s;
                    s.format("static %u/%u", a, k);
                    reg.regWriteString(h, k, s);
                } else {
                    reg.regWriteUInt32(h, k, staticValue(a, k));
                }
            }
            reg.regKeyCommit(h);
            reg.regClose(h);
        }
    }
    // The ready word tells the parent that opening is finished, so its kill can be timed inside
    // the write loop.
    const unsigned int ready = kReady;
    if (write(ackFd, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready)) {
        _exit(4);
    }
    for (unsigned int n = 0; n < 1000000; ++n) {
        ++gen;
        if (!writeGeneration(reg, app, ck, gen) || !reg.regKeyCommit(app) || !reg.regFlush(false)) {
            _exit(3);
        }
        // A generation is acknowledged only after regFlush returned, so the parent's lastAck is
        // the newest generation known to be flushed.
        if (write(ackFd, &gen, sizeof gen) != static_cast<ssize_t>(sizeof gen)) {
            _exit(4);
        }
    }
    _exit(0);
}

// Reads the store in 'dir' (a copy): the generation, 0 for an empty store.
// Any inconsistency is a test failure.
unsigned int verifyStore(const std::string& store)
{
    CCfgVault reg(kBuild, "verify", "", store.c_str(), 0);
    unsigned int app = reg.regInit(1, kApp, false, false);
    unsigned int ck = reg.regCarKeyOpen(app, kCarKey);
    unsigned int gen = 0;
    bool bHasGen = reg.regReadUInt32(app, 0, gen);
    unsigned int v = 0;
    // With no generation stored, every other value must be absent too; any of them present would
    // mean a partial state.
    if (!bHasGen) {
        // Empty: nothing of anything.
        EXPECT_FALSE(reg.regReadUInt32(app, 1, v));
        EXPECT_FALSE(reg.regReadUInt32(ck, 0, v));
        unsigned int s = reg.regInit(1, kFirstStaticApp, false, false);
        EXPECT_FALSE(reg.regReadUInt32(s, 0, v));
        return 0;
    }
    EXPECT_NE(0u, gen);
    for (unsigned short k = 1; k <= 20; ++k) {
        EXPECT_TRUE(reg.regReadUInt32(app, k, v));
        EXPECT_EQ(intValue(gen, k), v) << "sub key " << k << ", generation " << gen;
    }
    THmiString<unsigned short> text;
    EXPECT_TRUE(reg.regReadString(app, 30, text));
    EXPECT_TRUE(text == textValue(gen)) << "generation " << gen;
    CHmiBufferStream b;
    EXPECT_TRUE(reg.regReadBufferStream(app, 31, b));
    EXPECT_TRUE(b == bufferValue(gen)) << "generation " << gen;
    EXPECT_TRUE(reg.regReadUInt32(ck, 0, v));
    EXPECT_EQ(~gen, v);
    // The loop checks every 13th static application: 10, 23, 36, 49, 62, 75 and 88.
    for (unsigned short a = kFirstStaticApp; a < kFirstStaticApp + kStaticApps; a += 13) {
        unsigned int h = reg.regInit(1, a, false, false);
        EXPECT_TRUE(reg.regReadUInt32(h, 0, v));
        EXPECT_EQ(staticValue(a, 0), v);
        // 46 % 3 is 1, so key 46 was written as an integer and must read. The second operand is
        // false for these constants.
        EXPECT_TRUE(reg.regReadUInt32(h, kStaticKeys - 2, v) || (kStaticKeys - 2) % 3 == 2);
    }
    return gen;
}

void copyFile(const std::string& from, const std::string& to)
{
    // The old copy is unlinked first, so a file missing from the store does not leave last round's
    // copy in place.
    unlink(to.c_str());
    if (hmitest::exists(from)) {
        ASSERT_TRUE(hmitest::writeFile(to, hmitest::readFile(from)));
    }
}

// Kills and reaps the child when the test leaves early.
struct SChildGuard {
    pid_t pid;
    ~SChildGuard()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            hmitest::CTestChildProcess::reap(pid);
        }
    }
};

void sleepMicros(unsigned int us)
{
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // On EINTR, nanosleep stores the remaining time in ts, so the loop sleeps only for what is
    // left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

TEST(CfgVaultCrash, KilledWriterLeavesLastFlushedOrRunningState)
{
    hmitest::CTestTempDir dir;
    const std::string store = dir.file("vault");
    const std::string copy = dir.file("copy");
    const char* suffixes[] = {".ffs", ".ffs.0", ".ffs.1"};
    const int kKills = 210;

    // The fixed seed repeats the sequence of delays, though the child's progress at each kill
    // still depends on timing.
    std::mt19937 rng(20240607);
    unsigned int verified = 0; // generation found after the previous kill
    int nTorn = 0;
    int nRunningTaken = 0;
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            runChild(store, fds[1]);
        }
        close(fds[1]);
        SChildGuard guard{pid};

        // Mostly a few milliseconds into the write loop, now and then while
        // the child is still opening the store.
        unsigned int ack = 0;
        // If no flush completes before the kill, the store must still show the previously verified
        // generation, or one more.
        unsigned int lastAck = verified;
        // Every tenth round (kill 0, 10, ...) kills without waiting for ready, possibly while the
        // child is still opening the store or writing the bulk data.
        if (kill % 10 == 0) {
            sleepMicros(rng() % 2000);
        } else {
            ASSERT_TRUE(hmitest::readExact(fds[0], &ack, sizeof ack, hmitest::CTestChildProcess::kWaitMs));
            ASSERT_EQ(kReady, ack);
            sleepMicros(rng() % 8000);
        }
        ASSERT_EQ(0, ::kill(pid, SIGKILL));
        const int status = hmitest::CTestChildProcess::reap(pid);
        ASSERT_NE(-1, status) << "child not reaped";
        guard.pid = 0;
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself, status " << status;

        // Both write ends are gone after the kill, so the reads drain the buffered acks and stop
        // at end of file.
        while (read(fds[0], &ack, sizeof ack) == static_cast<ssize_t>(sizeof ack)) {
            if (ack != kReady) {
                lastAck = ack;
            }
        }
        close(fds[0]);

        for (const char* s : suffixes) {
            CHmiFlashFS::SFileInfo info;
            CHmiBufferStream image;
            CHmiFlashFS::EReadResult r = CHmiFlashFS::readFile((store + s).c_str(), info, image);
            // A file that exists but does not read whole was torn by the kill. It is counted, not
            // failed, because the store treats it as absent.
            if (r != CHmiFlashFS::eReadOk && r != CHmiFlashFS::eReadMissing) {
                ++nTorn;
            }
            // Verification runs on copies, so nothing verifyStore does touches the files the next
            // child opens.
            copyFile(store + s, copy + s);
        }
        unsigned int gen = verifyStore(copy);
        // lastAck + 1 is found when the kill came after the running flush's file was written whole
        // but before its ack was sent.
        ASSERT_TRUE(gen == lastAck || gen == lastAck + 1)
            << "kill " << kill << ": found generation " << gen << ", last flushed " << lastAck;
        if (gen == lastAck + 1) {
            ++nRunningTaken;
        }
        // The next child continues from the generation found, so it becomes the baseline for the
        // next round.
        verified = gen;
    }
    std::printf("[ crash    ] %d kills, %u generations, %d torn files seen, %d running flushes kept\n", kKills,
                verified, nTorn, nRunningTaken);
}

} // namespace
