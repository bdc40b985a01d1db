// hmitftp against a real tftpd-hpa and a silent peer, and hmiversion on
// version files.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "CTftpdPeer.h"
#include "HmiTestData.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace {

// args[0] must be the tool's path. Standard output is captured into out, and standard error goes
// to the file err.
int runTool(const std::vector<std::string>& args, std::string& out, const std::string& err)
{
    hmitest::SChildOptions o;
    o.stderrFile = err;
    return hmitest::CTestChildProcess::run(args, o, &out);
}

TEST(HmiTftpTool, UploadsAndReportsStatus)
{
    if (!evltest::haveTftpd()) {
        GTEST_SKIP() << "tftpd-hpa is not installed (scripts/packages.txt)";
    }
    hmitest::CTestTempDir dir("hmitftp");
    // A real TFTP server that serves the folder "served" inside the temporary folder.
    evltest::CTftpd server(dir.makeDirs("served"));
    ASSERT_TRUE(server.up());
    const std::string port = std::to_string(server.port());
    // 70000 bytes fill 136 full 512-byte TFTP blocks (69632 bytes) and a last block of 368 bytes,
    // 137 in all, as the summary check below expects.
    const std::vector<unsigned char> data = hmitest::randomBytes(70000, 5);
    const std::string local = dir.write("in/data.bin", data);
    std::string out;
    // Output not on a terminal: a line per status, then the summary.
    EXPECT_EQ(runTool({HMITFTP_TOOL, "--port", port, "127.0.0.1", local, server.remote("copy.bin")}, out,
                      dir.file("err")),
              0)
        << out << hmitest::readText(dir.file("err"));
    // Standard output is a pipe, so the tool runs in plain mode and starts its output with the two
    // status lines.
    EXPECT_EQ(out.compare(0, 11, "ready\ndone\n"), 0) << out;
    EXPECT_NE(out.find(": 70000 bytes in 137 blocks to 127.0.0.1:" + port), std::string::npos) << out;
    EXPECT_TRUE(dir.read("served/copy.bin") == data);
    // The remote name defaults to the local file name (a name inside the
    // served folder only when the server runs confined to it, as root).
    if (getuid() == 0) {
        EXPECT_EQ(runTool({HMITFTP_TOOL, "--port", port, "127.0.0.1", local}, out, dir.file("err")), 0) << out;
        EXPECT_TRUE(dir.read("served/data.bin") == data);
    }
    // Refused by the server: failed, exit 1.
    EXPECT_EQ(runTool({HMITFTP_TOOL, "--port", port, "127.0.0.1", local, server.remote("no/dir/x")}, out,
                      dir.file("err")),
              1);
    EXPECT_EQ(out, "ready\nfailed\n");
}

TEST(HmiTftpTool, ArgumentsMissingFileAndAbort)
{
    hmitest::CTestTempDir dir("hmitftp");
    const std::string local = dir.write("f.bin", std::string(3000, 'x'));
    struct SCase {
        std::vector<std::string> args;
        int rc;
        const char* error;
    } cases[] = {
        {{"127.0.0.1"}, 2, "expected HOST LOCAL"},
        {{"--port", "0", "127.0.0.1", local}, 2, "bad port 0"},
        {{"--port", "70000", "127.0.0.1", local}, 2, "bad port"},
        {{"--bogus", "127.0.0.1", local}, 2, "bad argument --bogus"},
        {{"127.0.0.1", dir.file("missing"), "r"}, 1, "cannot read"},
    };
    // The err file is emptied before each run, so the search sees only that run's message.
    for (const SCase& c : cases) {
        std::vector<std::string> args{HMITFTP_TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        hmitest::writeText(dir.file("err"), "");
        EXPECT_EQ(runTool(args, out, dir.file("err")), c.rc) << c.args[0];
        EXPECT_NE(hmitest::readText(dir.file("err")).find(c.error), std::string::npos)
            << hmitest::readText(dir.file("err"));
    }
    // A server that never answers; SIGTERM aborts the upload: exit 3.
    COSSocket silent;
    // A UDP socket on an ephemeral loopback port that never replies, so the tool has to keep
    // waiting for an answer.
    ASSERT_TRUE(silent.create("127.0.0.1", 0, COSSocket::eTypeDatagram, true));
    hmitest::SChildOptions o;
    o.stderrFile = dir.file("err");
    hmitest::CTestChildProcess tool(
        {HMITFTP_TOOL, "--port", std::to_string(silent.getLocalPort()), "127.0.0.1", local, "r"}, o);
    ASSERT_GE(tool.waitContains("ready"), 0);
    // Waits up to a minute until the write request has reached the socket. SIGTERM is then sent
    // only after startUpload ran, while the tool waits for an answer.
    ASSERT_EQ(silent.select(true, 60000), 1); // the write request is out
    ASSERT_EQ(kill(tool.pid(), SIGTERM), 0);
    EXPECT_EQ(tool.wait(), 3);
    // The abort shows up as a status line after ready, not as an error.
    EXPECT_EQ(tool.output(), "ready\naborted\n");
}

TEST(HmiVersionTool, PlatformVersionOfAFile)
{
    hmitest::CTestTempDir dir("hmiver");
    // The leading empty line is skipped, the CR LF is dropped, and the line's leading space is
    // kept.
    const std::string file = dir.write("hxu_version.txt", "\n HXU 12.3 (B42)\r\nrest\n");
    std::string out;
    EXPECT_EQ(runTool({HMIVERSION_TOOL, file}, out, dir.file("err")), 0);
    EXPECT_EQ(out, " HXU 12.3 (B42)\n");
    EXPECT_EQ(runTool({HMIVERSION_TOOL, "--json", file}, out, dir.file("err")), 0);
    EXPECT_EQ(out, "{\"platform\":\" HXU 12.3 (B42)\",\"file\":\"" + file + "\",\"read\":true}\n");
    EXPECT_EQ(runTool({HMIVERSION_TOOL, "--framework", file}, out, dir.file("err")), 0);
    EXPECT_NE(out.find("\nframework: hmiframework-"), std::string::npos) << out;
    // Missing and empty files: nothing read, the report on standard error.
    hmitest::writeText(dir.file("err"), "");
    EXPECT_EQ(runTool({HMIVERSION_TOOL, dir.file("missing")}, out, dir.file("err")), 1);
    // With no file read, standard output carries "unsettled" and the exit code is 1.
    EXPECT_EQ(out, "unsettled\n");
    EXPECT_NE(hmitest::readText(dir.file("err")).find("No platform version info found in " + dir.file("missing")),
              std::string::npos);
    EXPECT_EQ(runTool({HMIVERSION_TOOL, dir.write("empty", std::string())}, out, dir.file("err")), 1);
    // An empty file prints an empty line and also ends with exit code 1.
    EXPECT_EQ(out, "\n");
    EXPECT_EQ(runTool({HMIVERSION_TOOL, "a", "b"}, out, dir.file("err")), 2);
}

} // namespace
