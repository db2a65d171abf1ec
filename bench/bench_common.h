// SPDX-License-Identifier: BSD-3-Clause
// Small helpers shared by the two benchmark programs: wall-clock timing,
// medians, environment overrides, reading /proc/<pid>/status and calls
// per second in threads or processes. Includes
// no MariaDB header, so both the in-process program (server header) and the
// client program (client library header) can use it.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double elapsed_ms(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Runs `work` once and returns its wall-clock time in milliseconds.
template <typename Work>
double time_ms(Work &&work) {
  Clock::time_point start = Clock::now();
  work();
  return elapsed_ms(start, Clock::now());
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

// A positive integer from the environment, or `fallback` when the variable
// is unset or not a positive integer.
inline unsigned env_count(const char *name, unsigned fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 100000) {
    std::fprintf(stderr, "ignoring %s=%s (not a count)\n", name, text);
    return fallback;
  }
  return static_cast<unsigned>(value);
}

// A "Vm...:  1234 kB" field of /proc/<pid>/status in KiB, or -1.
inline long proc_status_kib(long pid, const char *field) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  size_t field_length = std::strlen(field);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, field, field_length) == 0 &&
        line[field_length] == ':') {
      value = std::strtol(line + field_length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return value;
}

// A memory figure of the process (VmRSS or VmHWM) plus HugetlbPages, the
// reserved huge pages it holds, which both leave out. KiB, or -1.
inline long with_huge_pages_kib(long pid, const char *field) {
  long value = proc_status_kib(pid, field);
  long huge = proc_status_kib(pid, "HugetlbPages");
  return value < 0 ? -1 : value + (huge > 0 ? huge : 0);
}

// The process's memory in RAM, huge pages included. KiB, or -1.
inline long resident_kib(long pid) { return with_huge_pages_kib(pid, "VmRSS"); }

// Resets the process's peak resident size (VmHWM) to its current size.
// Needs the right to write /proc/<pid>/clear_refs (root, or the owner).
inline bool reset_peak_rss(long pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/clear_refs";
  FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  bool written = std::fputs("5", file) >= 0;
  return std::fclose(file) == 0 && written;
}

// "CPU model, N cores" for the head of the output: the model from
// /proc/cpuinfo, the cores this process may run on and, when different,
// the cores online.
inline std::string machine_line() {
  std::string model = "unknown CPU";
  if (FILE *file = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::strncmp(line, "model name", 10) != 0) continue;
      const char *colon = std::strchr(line, ':');
      if (colon == nullptr) continue;
      model = colon + 1;
      model.erase(0, model.find_first_not_of(" \t"));
      model.erase(model.find_last_not_of(" \t\n") + 1);
      break;
    }
    std::fclose(file);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t set;
  CPU_ZERO(&set);
  long usable = sched_getaffinity(0, sizeof set, &set) == 0
                    ? static_cast<long>(CPU_COUNT(&set))
                    : online;
  std::string text = model + ", " + std::to_string(usable) + " cores";
  if (usable != online) text += " (" + std::to_string(online) + " online)";
  return text;
}

inline double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// Calls per second when `workers` threads of this process, or `workers`
// forked processes, each make `per_worker` calls of `call` at once; 0 when
// any call fails.
template <typename Call>
double calls_per_second(unsigned workers, unsigned per_worker, bool processes,
                        Call call) {
  auto work = [&] {
    for (unsigned i = 0; i < per_worker; ++i) {
      if (!call()) return false;
    }
    return true;
  };
  bool ok = true;
  double ms = time_ms([&] {
    if (processes) {
      std::vector<pid_t> children;
      for (unsigned w = 0; w < workers; ++w) {
        pid_t child = fork();
        if (child == 0) _exit(work() ? 0 : 1);
        children.push_back(child);
      }
      for (pid_t child : children) {
        int status = 0;
        ok = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0 && ok;
      }
    } else {
      std::vector<std::thread> threads;
      std::vector<char> results(workers, 0);
      for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] { results[w] = work() ? 1 : 0; });
      }
      for (std::thread &thread : threads) thread.join();
      for (char result : results) ok = result != 0 && ok;
    }
  });
  if (!ok) return 0.0;
  return workers * per_worker * 1000.0 / ms;
}

inline // A process's user and system time so far, in ms; -1 if unreadable.
double server_cpu_ms(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char text[2048];
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  // Fields after the command name, which may hold spaces: state is field 3,
  // utime 14 and stime 15.
  const char *at = std::strrchr(text, ')');
  unsigned long long utime = 0, stime = 0;
  if (at == nullptr ||
      std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return -1;
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace bench
