// A child process for the end-to-end tests: spawned with extra environment
// variables, optionally with its standard input and output on pipes, and
// killed when the object goes.
#pragma once

#include "TestAgent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace qtxtest {

class ChildProcess {
public:
  ChildProcess(std::vector<std::string> args, std::vector<std::string> env, bool pipes) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes) {
      EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
      EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
      close(in[0]);
      close(out[1]);
      stdin_ = in[1];
      stdout_ = out[0];
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }
  void write(const std::string& line) {
    ASSERT_EQ(::write(stdin_, line.data(), line.size()), ssize_t(line.size()));
  }
  // The first output line not yet matched that contains every needle. Events
  // and responses travel on two client threads, so their order may vary:
  // lines that match nothing yet are kept for later calls.
  std::string waitFor(std::initializer_list<std::string> needles) {
    for (;;) {
      size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        unmatched_.push_back(buffer_.substr(0, nl));
        seen_.push_back(unmatched_.back());
        buffer_.erase(0, nl + 1);
      }
      for (auto it = unmatched_.begin(); it != unmatched_.end(); ++it) {
        bool all = true;
        for (const auto& n : needles) all = all && it->find(n) != std::string::npos;
        if (all) {
          const std::string line = *it;
          unmatched_.erase(it);
          return line;
        }
      }
      char buf[4096];
      pollfd pfd{stdout_, POLLIN, 0};
      if (poll(&pfd, 1, qtxtest::kWaitMs) <= 0) return "";
      const ssize_t r = read(stdout_, buf, sizeof buf);
      if (r <= 0) return "";
      buffer_.append(buf, size_t(r));
    }
  }
  int wait() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& seen() const { return seen_; }

private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
  std::deque<std::string> unmatched_;
};

}  // namespace qtxtest
