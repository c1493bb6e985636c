// Runs a piece of work in a child process so its wall time and peak resident memory are
// its own, not the benchmark program's.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

struct ChildResult {
  double seconds = 0;
  long maxRssKb = 0;
  bool ok = false;
};

// fn answers true on success; the child exits with that answer.
template <class F>
ChildResult inChild(F fn) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}
