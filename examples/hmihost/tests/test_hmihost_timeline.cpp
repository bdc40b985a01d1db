// The sample host recorded by the real qtxagent (--record) and exported as a
// timeline (--replay --chrome-json): the export holds the host's threads as
// tracks of one process, and its structure is sound (every slice closed on
// its own thread, time never going back on a thread, nesting well-formed).
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

TEST(HmiHostTimeline, ARecordingOfTheSampleHostExportsAWellFormedTimeline)
{
    hmitest::CTestTempDir dir("hmitl");
    const std::string sock = dir.file("agent.sock");
    hmitest::SChildOptions agentOptions;
    agentOptions.pipeStdin = true;
    agentOptions.stderrFile = dir.file("agent.err");
    CTestChildProcess agent({QTXAGENT_EXE, "--socket", sock, "--record", dir.file("rec"), "--cmd",
                             "level Sample_CSampleJournal 0x3f", "--cmd", "level Sample_CSampleClock 0x3f"},
                            agentOptions);
    ASSERT_GE(agent.waitContains("listening"), 0);
    hmitest::SChildOptions hostOptions;
    hostOptions.stderrFile = dir.file("host.err");
    const int host = CTestChildProcess::run({HMIHOST_EXE, "--plugins", SAMPLE_PLUGIN_DIR, "--store",
                                             dir.file("data/registry"), "--agent", sock, "--run-time", "5"},
                                            hostOptions);
    EXPECT_EQ(host, 0) << hmitest::readText(dir.file("host.err"));
    EXPECT_GE(agent.waitContains("level hmihost Sample_CSampleJournal"), 0) << agent.output();
    agent.write("quit\n");
    EXPECT_EQ(agent.wait(), 0);

    const std::string out = dir.file("timeline.json");
    ASSERT_EQ(CTestChildProcess::run({QTXAGENT_EXE, "--replay", dir.file("rec"), "--chrome-json", out}), 0);
    std::string summary;
    ASSERT_EQ(CTestChildProcess::run({PYTHON_EXE, CHECK_TIMELINE_PY, out}, hmitest::SChildOptions(), &summary), 0)
        << hmitest::readText(out);
    EXPECT_NE(summary.find("\"processes\": [\"hmihost\"]"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("\"instants\": 0,"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("\"threads\": 0,"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("\"threads\": 1,"), std::string::npos) << summary;
}

} // namespace
