#ifndef C_TEST_CHILD_PROCESS_H
#define C_TEST_CHILD_PROCESS_H
// A child process for tests: started with its arguments and extra environment
// variables, its standard input optionally on a pipe, its standard output
// collected line by line on a thread of its own, its standard error inherited,
// sent to a file or discarded. Every wait has a bound; a child still running
// when the object goes is killed and reaped.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hmitest {

// How a CTestChildProcess is started.
struct SChildOptions {
    std::vector<std::string> env;  // NAME=VALUE, added to or replacing the inherited ones
    bool pipeStdin = false;        // write() reaches the child's standard input
    bool captureStdout = true;     // collected; otherwise inherited
    std::string stderrFile;        // empty: inherited; else appended to this file ("/dev/null" discards)
    std::string workDir;           // empty: the caller's
};

class CTestChildProcess {
public:
    // Generous: only a broken or hanging peer runs into it.
    static constexpr int kWaitMs = 120000;

    typedef SChildOptions SOptions;

    // args[0] is the program's path (no search along PATH).
    explicit CTestChildProcess(const std::vector<std::string>& args, const SOptions& options = SOptions());
    ~CTestChildProcess();
    CTestChildProcess(const CTestChildProcess&) = delete;
    CTestChildProcess& operator=(const CTestChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Writes to the child's standard input; false when not all of it went.
    bool write(const std::string& text);
    // Ends the child's standard input.
    void closeStdin();

    // The first output line not taken yet that contains every needle; it is
    // taken, lines that match nothing stay for later calls (so lines written
    // by several threads of the child may come in any order). Empty when the
    // output ends or timeoutMs pass first.
    std::string waitFor(std::initializer_list<std::string> needles, int timeoutMs = kWaitMs);
    // The index of the first output line from 'from' on that matches; -1 when
    // the output ends or timeoutMs pass first. Nothing is taken.
    int waitLine(const std::function<bool(const std::string&)>& match, size_t from = 0, int timeoutMs = kWaitMs);
    int waitContains(const std::string& text, size_t from = 0, int timeoutMs = kWaitMs);

    // Every output line so far, and the same joined with line ends.
    std::vector<std::string> lines() const;
    std::string output() const;

    // Waits for the end of the child and of its output: the exit code, 128 +
    // the signal that ended it, or -1 when it did not end within timeoutMs
    // (it is killed then).
    int wait(int timeoutMs = kWaitMs);

    // Runs a program to its end: the exit code as wait() gives it; the output
    // in *pOutput when given.
    static int run(const std::vector<std::string>& args, const SOptions& options = SOptions(),
                   std::string* pOutput = nullptr, int timeoutMs = kWaitMs);
    // Runs a shell command line (/bin/sh -c) in 'workDir', output inherited; the exit code.
    static int shell(const std::string& command, const std::string& workDir = std::string(),
                     int timeoutMs = kWaitMs);

    // Reaps a child made otherwise (fork): waits up to timeoutMs, kills it on
    // expiry; the raw wait status, or -1 when even that failed.
    static int reap(pid_t pid, int timeoutMs = kWaitMs);
    // The exit code of a raw wait status, or 128 + the signal that ended it.
    static int exitCode(int status);

private:
    void readLines();

    pid_t m_pid = -1;
    int m_nIn = -1;
    int m_nOut = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_lines;
    std::deque<size_t> m_untaken; // indexes of lines waitFor() has not taken
    bool m_bEof = false;
    std::atomic<bool> m_bStop{false};
    int m_nExit = -1;
};

} // namespace hmitest

#endif
