/*
 * Runs the program under test in a child process and collects its output, exit status and peak
 * memory. The child sets its folder, limits, environment and processors on itself before execv, so
 * the test process keeps its own. The parent writes the keys, closes that pipe, reads to end of
 * file and then reaps the child.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "tests/program_runner_testutil.h"

ProgramRun RunVentrix(const std::string& keys, const std::string& dir,
                      const std::vector<std::string>& args, long fileSizeLimit,
                      const std::vector<std::string>& environment, int processors,
                      long memoryLimit) {
  signal(SIGPIPE, SIG_IGN);  // the program may end before it took every key
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (fileSizeLimit >= 0) {
      // An ignored signal stays ignored across execv, so a write at the limit fails with EFBIG
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit),
                             static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (memoryLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(memoryLimit), static_cast<rlim_t>(memoryLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    if (processors > 0) {
      cpu_set_t allowed, chosen;
      CPU_ZERO(&chosen);
      if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        // Takes the lowest processors already allowed: from 2, 3 and 5 with processors at 2, it
        // chooses 2 and 3.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
          if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
          }
        }
        sched_setaffinity(0, sizeof chosen, &chosen);
      }
    }
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    // A copy of toChild[1] left open here would keep the program from ever seeing the end of its
    // own input.
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VENTRIX_BINARY));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VENTRIX_BINARY, argv.data());
    // Reached only when execv fails; _exit skips the static destructors, which in this copy of the
    // test process would delete its scratch directories.
    _exit(127);
  }
  close(toChild[0]);
  // While the parent held this write end, the read loop below would never meet end of file.
  close(fromChild[1]);
  // Keys and output both fit the pipe buffers of a form session; write first.
  const char* data = keys.data();
  size_t left = keys.size();
  while (left > 0) {
    ssize_t n = write(toChild[1], data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  close(toChild[1]);
  ProgramRun run;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(fromChild[0]);
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peakKilobytes = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
