// The shared test support: scratch folders, child processes, local sockets.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "CTestUnixSocket.h"
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using hmitest::CTestChildProcess;
using hmitest::CTestTempDir;

namespace {

// Two folders with one tag must differ, and the removal must cope with a dangling link and a
// locked folder.
TEST(TestTempDir, UniqueAndRemovedWithEverythingInIt)
{
    std::string kept;
    {
        CTestTempDir a("tsup");
        CTestTempDir b("tsup");
        ASSERT_FALSE(a.path().empty());
        EXPECT_NE(a.path(), b.path());
        EXPECT_NE(a.path().find("/tsup." + std::to_string(getpid()) + "."), std::string::npos) << a.path();
        a.write("x/y/z.txt", "deep");
        EXPECT_EQ(hmitest::readText(a.file("x/y/z.txt")), "deep");
        // The link target does not exist, so the removal must not follow links.
        a.link("x/link", "/nonexistent");
        // A folder without rights does not keep the tree alive.
        ASSERT_EQ(mkdir(a.file("locked").c_str(), 0700), 0);
        a.write("locked/inner.txt", "");
        // Mode 0 hides inner.txt from the removal until removeTree gives the rights back.
        ASSERT_EQ(chmod(a.file("locked").c_str(), 0), 0);
        // Shell lines run inside the folder.
        EXPECT_TRUE(a.sh("test -f x/y/z.txt && echo more > x/w.txt"));
        EXPECT_EQ(a.read("x/w.txt"), hmitest::Bytes({'m', 'o', 'r', 'e', '\n'}));
        // A nonzero exit status makes sh false.
        EXPECT_FALSE(a.sh("exit 3"));
        kept = a.path();
    }
    // The folder went with the object, locked contents included.
    EXPECT_FALSE(hmitest::exists(kept));
}

TEST(TestFiles, WholeFilesAndBoundedReads)
{
    CTestTempDir dir("tsup");
    const hmitest::Bytes data = {0, 1, 2, 0xFF};
    ASSERT_TRUE(hmitest::writeFile(dir.file("a/b.bin"), data));
    EXPECT_EQ(hmitest::readFile(dir.file("a/b.bin")), data);
    EXPECT_TRUE(hmitest::readFile(dir.file("missing")).empty());
    // The parent "a/b.bin" is a regular file, so no folder can be made there and fopen fails.
    EXPECT_FALSE(hmitest::writeFile(dir.file("a/b.bin/below-a-file"), data));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    char buf[4] = {};
    EXPECT_TRUE(hmitest::readExact(fds[0], buf, 3, 1000));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(hmitest::readExact(fds[0], buf, 1, 50)); // nothing comes: the bound ends the wait
    close(fds[1]);
    // With the write end closed, read returns 0 and readExact reports the end.
    EXPECT_FALSE(hmitest::readExact(fds[0], buf, 1, 1000)); // the end
    close(fds[0]);
}

// The fixture comparison names the first differing offset, also where one
// side is shorter; HMI_WRITE_FIXTURES=1 writes instead of comparing.
TEST(TestFixture, ComparisonNamesTheFirstDifferenceAndWriteModeWrites)
{
    CTestTempDir dir("tsup");
    const std::string path = dir.file("f.bin");
    const char* old = getenv("HMI_WRITE_FIXTURES");
    // The caller's value is saved so that the environment is restored for the tests that follow.
    const std::string saved = old != nullptr ? old : "";
    unsetenv("HMI_WRITE_FIXTURES");
    // With the variable unset, a missing file is reported rather than written.
    EXPECT_NE(hmitest::compareWithFixture(path, {1}).find("no fixture"), std::string::npos);
    ASSERT_TRUE(hmitest::writeFile(path, {1, 2, 3, 4}));
    EXPECT_EQ(hmitest::compareWithFixture(path, {1, 2, 3, 4}), "");
    const struct {
        hmitest::Bytes written;
        const char* expected;
    } cases[] = {
        {{1, 2, 9, 4}, "first difference at offset 2 (fixture 0x03, written 0x09)"},
        {{1, 2}, "first difference at offset 2 (fixture 0x03, written end of data)"},
        {{1, 2, 3, 4, 5}, "first difference at offset 4 (fixture end of data, written 0x05)"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(hmitest::compareWithFixture(path, c.written).find(c.expected), std::string::npos) << c.expected;
    }
    // Write mode replaces the fixture and reports success, whatever the old contents.
    setenv("HMI_WRITE_FIXTURES", "1", 1);
    EXPECT_TRUE(hmitest::writingFixtures());
    EXPECT_EQ(hmitest::compareWithFixture(path, {7, 8}), "");
    EXPECT_EQ(hmitest::readFile(path), (hmitest::Bytes{7, 8}));
    if (old != nullptr) {
        setenv("HMI_WRITE_FIXTURES", saved.c_str(), 1);
    } else {
        unsetenv("HMI_WRITE_FIXTURES");
    }
}

TEST(TestChildProcess, ArgumentsEnvironmentPipesAndExitCodes)
{
    CTestChildProcess::SOptions options;
    options.env = {"TSUP_A=replaced", "TSUP_B=added"};
    options.pipeStdin = true;
    // Set before the construction so the child inherits it, and the extra entry must replace it.
    setenv("TSUP_A", "inherited", 1);
    CTestChildProcess child({"/bin/sh", "-c", "echo \"a=$TSUP_A b=$TSUP_B\"; read x; echo first; echo got $x; exit 7"},
                            options);
    // The environment was copied at the spawn, so removing it now does not reach the child.
    unsetenv("TSUP_A");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.waitFor({"a="}), "a=replaced b=added");
    EXPECT_TRUE(child.write("line\n"));
    // A later line first: the earlier one stays for the next call.
    EXPECT_EQ(child.waitFor({"got", "line"}), "got line");
    EXPECT_EQ(child.waitFor({"first"}), "first");
    EXPECT_EQ(child.wait(), 7);
    // The child has ended and no untaken line matches, so the call returns at once.
    EXPECT_EQ(child.waitFor({"nothing"}), ""); // the output has ended
    // waitContains takes nothing away: "got line" is still found at index 2, after "a=..." at 0
    // and "first" at 1.
    EXPECT_EQ(child.waitContains("got"), 2);
    EXPECT_EQ(child.output(), "a=replaced b=added\nfirst\ngot line\n");

    // The shell kills itself with SIGTERM, reported as 128 + 15.
    EXPECT_EQ(CTestChildProcess::run({"/bin/sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
    // Writing to a child that has gone fails; the test process lives on.
    CTestChildProcess gone({"/bin/true"}, options);
    EXPECT_EQ(gone.wait(), 0);
    // The reaped child's stdin read end is closed, so the write meets EPIPE and returns false.
    EXPECT_FALSE(gone.write("into a closed pipe\n"));
    std::string out;
    options = CTestChildProcess::SOptions();
    options.workDir = "/";
    EXPECT_EQ(CTestChildProcess::run({"/bin/pwd"}, options, &out), 0);
    EXPECT_EQ(out, "/\n");
    // The program is refused before the spawn, so run gives -1.
    EXPECT_EQ(CTestChildProcess::run({"/no/such/program"}), -1);
}

TEST(TestChildProcess, WaitsAreBoundedAndAHangingChildIsKilled)
{
    CTestChildProcess child({"/bin/sleep", "600"});
    ASSERT_TRUE(child.started());
    const pid_t pid = child.pid();
    EXPECT_EQ(child.waitFor({"never"}, 100), "");
    EXPECT_EQ(child.waitLine([](const std::string&) { return true; }, 0, 100), -1);
    // reap reaches the 200 ms bound, kills the sleeping child and gives -1.
    EXPECT_EQ(child.wait(200), -1);
    // kill with signal 0 fails because the pid is gone after reaping.
    EXPECT_NE(kill(pid, 0), 0); // killed and reaped
    // A grandchild that keeps the output pipe does not hold up the end.
    long grandchild = 0;
    {
        // The background sleep inherits the stdout pipe, so the destructor must stop the reader
        // instead of waiting for the end of file.
        CTestChildProcess parent({"/bin/sh", "-c", "/bin/sleep 600 2>/dev/null & echo started $!"});
        const std::string line = parent.waitFor({"started"});
        ASSERT_EQ(std::sscanf(line.c_str(), "started %ld", &grandchild), 1) << line;
    }
    // The grandchild is not this process's child and is killed by its pid.
    kill(static_cast<pid_t>(grandchild), SIGKILL);
    // A direct child that waits forever, to test reap on its own.
    const pid_t forked = fork();
    if (forked == 0) {
        pause();
        _exit(0);
    }
    // After 100 ms reap kills and collects it, and gives -1.
    EXPECT_EQ(CTestChildProcess::reap(forked, 100), -1);
    EXPECT_NE(kill(forked, 0), 0);
}

TEST(TestUnixSocket, WaitsForAServerThatAccepts)
{
    CTestTempDir dir("tsup");
    const std::string path = dir.file("s.sock");
    // No socket file exists yet, so every try fails until the bound.
    EXPECT_FALSE(hmitest::CTestUnixSocket::waitAccepting(path, 100));
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 4), 0);
    EXPECT_TRUE(hmitest::CTestUnixSocket::waitAccepting(path, 1000));
    // The probe's connection is accepted and closed so that the backlog holds only the next
    // client.
    close(accept(server, nullptr, nullptr)); // the probe
    hmitest::CTestUnixSocket client;
    ASSERT_TRUE(client.connect(path, 1000));
    const int conn = accept(server, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    EXPECT_TRUE(client.send("ping", 4));
    char buf[5] = {};
    // The four bytes must arrive whole on the server's side within the bound.
    EXPECT_TRUE(hmitest::readExact(conn, buf, 4, 1000));
    EXPECT_STREQ(buf, "ping");
    close(conn);
    close(server);
}

} // namespace
