#pragma once
// What a running process costs, read from Linux's /proc: CPU seconds used
// so far and memory figures, for the timed programs that drive zqxlink.

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zqx::bench {

// User and system CPU seconds of a process so far, from /proc/PID/stat.
inline double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses.
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "Key:  123 kB" line of a /proc file in kB, or -1.
inline long ProcKb(const std::string& path, const std::string& key) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// A line of /proc/PID/status in kB (VmRSS, VmHWM), or -1.
inline long StatusKb(pid_t pid, const std::string& key) {
  return ProcKb("/proc/" + std::to_string(pid) + "/status", key);
}

// The process's proportional set size in kB: its own pages, and its share of
// the pages it shares with others (libraries); -1 where the kernel lacks it.
inline long PssKb(pid_t pid) { return ProcKb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss"); }

}  // namespace zqx::bench
