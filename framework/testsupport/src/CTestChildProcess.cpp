/*
 * Runs a program as a child process for tests, optionally feeding its stdin through a pipe and
 * collecting its stdout line by line. The constructor spawns the child and, when stdout is
 * captured, starts a reader thread that splits the pipe's bytes into lines under m_mutex and wakes
 * waiters through m_cond. waitFor, waitLine and wait block on that condition with a bound. Lines
 * stay in m_lines for the object's life, while m_untaken holds the indices waitFor has not yet
 * handed out. wait and the destructor reap the child, and the destructor stops the reader before
 * closing the pipe.
 */
#include "CTestChildProcess.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hmitest {

namespace {

// The inherited environment with 'extra' added, entries of the same name replaced.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    // Extra entries come first; an inherited entry is dropped when an extra entry starts with its
    // name and '=', so "PATH=x" replaces PATH but leaves PATHX alone.
    std::vector<std::string> all(extra);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra) {
            replaced = replaced || x.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            all.push_back(entry);
        }
    }
    return all;
}

// The pointers point into 'strings', which must stay alive and unresized until the spawn; the list
// ends with the null entry that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(&s[0]);
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

CTestChildProcess::CTestChildProcess(const std::vector<std::string>& args, const SOptions& options)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Both pipes are close-on-exec so the child keeps only what the dup2 actions place on 0 and 1,
    // since the copy made by dup2 does not carry that flag.
    if ((options.pipeStdin && pipe2(in, O_CLOEXEC) != 0) || (options.captureStdout && pipe2(out, O_CLOEXEC) != 0)) {
        for (int fd : {in[0], in[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.pipeStdin) {
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    }
    if (options.captureStdout) {
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    }
    if (!options.stderrFile.empty()) {
        posix_spawn_file_actions_addopen(&fa, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (!options.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&fa, options.workDir.c_str());
    }
    std::vector<std::string> argStrings(args);
    std::vector<std::string> envStrings = environmentWith(options.env);
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);
    pid_t pid = -1;
    // A program that cannot be run is refused here, before the spawn: where
    // the spawn cannot report a failed exec (under qemu-user it forks and the
    // child exits 127), the result is the same as on the target.
    // (A relative path with a working folder is looked up by the child.)
    const bool runnable =
        !args.empty() && ((argv[0][0] != '/' && !options.workDir.empty()) || access(argv[0], X_OK) == 0);
    if (runnable && posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its copies of the child's ends; the write end of 'out' must go here, or
    // the reader would never see end of file.
    if (options.pipeStdin) {
        close(in[0]);
        m_nIn = in[1];
    }
    if (options.captureStdout) {
        close(out[1]);
        m_nOut = out[0];
        // When the spawn failed nobody else holds the write end, so the reader reaches end of file
        // at once and the waits return promptly.
        m_reader = std::thread([this] { readLines(); });
    } else {
        // Without captured stdout the output counts as ended, so waits return at once instead of
        // running to their bound.
        m_bEof = true;
    }
}

CTestChildProcess::~CTestChildProcess()
{
    // The child is killed even when it is still working normally; reap then collects it within
    // kWaitMs or kills and collects it anyway.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        reap(m_pid, kWaitMs);
    }
    closeStdin();
    // The child's own children may still hold the pipe: the reader is told to
    // stop rather than waited for.
    m_bStop = true;
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_nOut >= 0) {
        close(m_nOut);
    }
}

bool CTestChildProcess::write(const std::string& text)
{
    // A child that has gone must fail the write, not end the test process:
    // SIGPIPE is held for this thread and a pending one is taken away.
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before this write is not this write's and is left in place.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    size_t done = 0;
    bool broken = false;
    // A closed stdin ends the loop at once, so the result is false unless 'text' is empty.
    while (m_nIn >= 0 && done < text.size()) {
        const ssize_t w = ::write(m_nIn, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            broken = w < 0 && errno == EPIPE;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (broken && !wasPending) {
        const timespec now = {0, 0};
        // A zero timeout takes the SIGPIPE this write raised without waiting, so that restoring
        // the mask does not deliver it.
        while (sigtimedwait(&pipeSet, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return done == text.size();
}

void CTestChildProcess::closeStdin()
{
    if (m_nIn >= 0) {
        close(m_nIn);
        m_nIn = -1;
    }
}

std::string CTestChildProcess::waitFor(std::initializer_list<std::string> needles, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mutex);
    std::string found;
    // The predicate runs under the lock on every notify; it takes the oldest untaken line
    // containing every needle. Empty on time-out, or when the output ends without a match.
    m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = m_untaken.begin(); it != m_untaken.end(); ++it) {
            const std::string& line = m_lines[*it];
            bool all = true;
            for (const std::string& n : needles) {
                all = all && line.find(n) != std::string::npos;
            }
            if (all) {
                found = line;
                m_untaken.erase(it);
                return true;
            }
        }
        return m_bEof;
    });
    return found;
}

int CTestChildProcess::waitLine(const std::function<bool(const std::string&)>& match, size_t from, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mutex);
    int found = -1;
    m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        // Lines from 'from' on are searched and none taken away, so the same line can be found
        // again; the result is its index or -1.
        for (size_t i = from; i < m_lines.size(); ++i) {
            if (match(m_lines[i])) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return m_bEof;
    });
    return found;
}

int CTestChildProcess::waitContains(const std::string& text, size_t from, int timeoutMs)
{
    return waitLine([&](const std::string& line) { return line.find(text) != std::string::npos; }, from, timeoutMs);
}

std::vector<std::string> CTestChildProcess::lines() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_lines;
}

std::string CTestChildProcess::output() const
{
    std::string all;
    for (const std::string& line : lines()) {
        all += line + "\n";
    }
    return all;
}

int CTestChildProcess::wait(int timeoutMs)
{
    if (m_pid > 0) {
        const int status = reap(m_pid, timeoutMs);
        m_pid = -1;
        // The code is kept so a later wait returns it without reaping again; a child killed at the
        // bound gives -1.
        m_nExit = status == -1 ? -1 : exitCode(status);
        if (status == -1) {
            return -1;
        }
        // The output is complete once the pipe reports its end.
        std::unique_lock<std::mutex> l(m_mutex);
        // A second bound of timeoutMs for the reader, so the whole call can take up to twice
        // timeoutMs.
        m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_bEof; });
    }
    return m_nExit;
}

int CTestChildProcess::run(const std::vector<std::string>& args, const SOptions& options, std::string* pOutput,
                           int timeoutMs)
{
    CTestChildProcess child(args, options);
    const int code = child.started() ? child.wait(timeoutMs) : -1;
    if (pOutput != nullptr) {
        *pOutput = child.output();
    }
    return code;
}

int CTestChildProcess::shell(const std::string& command, const std::string& workDir, int timeoutMs)
{
    SOptions options;
    options.captureStdout = false;
    options.workDir = workDir;
    return run({"/bin/sh", "-c", command}, options, nullptr, timeoutMs);
}

int CTestChildProcess::reap(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG checks every 5 ms; 0 means still running, and an error other than EINTR (for
        // example a pid that is not our child) gives -1 at once.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return status;
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        usleep(5000);
    }
    // Over time: killed, and reaped (SIGKILL cannot be held off for long).
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

int CTestChildProcess::exitCode(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // Example: a child ended by SIGTERM (15) gives 128 + 15 = 143, as a shell reports it.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void CTestChildProcess::readLines()
{
    std::string partial;
    char buf[4096];
    while (!m_bStop) {
        pollfd pfd{m_nOut, POLLIN, 0};
        // The 50 ms bound lets the loop see m_bStop at least that often, even while a grandchild
        // keeps the pipe open and silent.
        const int ready = poll(&pfd, 1, 50);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        // A poll error becomes a failed read, so it ends the loop like an end of file.
        const ssize_t r = ready < 0 ? -1 : read(m_nOut, buf, sizeof buf);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        partial.append(buf, static_cast<size_t>(r));
        size_t nl;
        std::lock_guard<std::mutex> l(m_mutex);
        // Each complete line, without its '\n', is stored and its index marked untaken; an
        // incomplete tail waits in 'partial' for the next read.
        while ((nl = partial.find('\n')) != std::string::npos) {
            m_untaken.push_back(m_lines.size());
            m_lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        m_cond.notify_all();
    }
    std::lock_guard<std::mutex> l(m_mutex);
    // A last line without a newline still counts as a line.
    if (!partial.empty()) {
        m_untaken.push_back(m_lines.size());
        m_lines.push_back(partial);
    }
    m_bEof = true;
    m_cond.notify_all();
}

} // namespace hmitest
