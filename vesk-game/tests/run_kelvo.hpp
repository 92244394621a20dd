#pragma once
// Runs the built kelvo program as a user would: a private environment, its
// own working folder, and what it printed and how it ended.

#include "temp_dir.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelvo::game::testing {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

using Vars = std::map<std::string, std::string>;

// Runs kelvo with exactly `vars` as its environment (plus the sanitizer
// settings of the test run that `vars` does not set) in the folder `cwd`.
inline Outcome run_kelvo(const std::vector<std::string>& args, const Vars& vars,
                         const std::filesystem::path& cwd) {
  TempDir io;
  std::string out_file = (io / "out").string(), err_file = (io / "err").string();
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(pass); v != nullptr && !vars.contains(pass))
      env_strings.push_back(std::string(pass) + "=" + v);
  std::vector<char*> argv{const_cast<char*>(KELVO_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(KELVO_BIN, argv.data(), envp.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  Outcome r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = read_text(out_file);
  r.err = read_text(err_file);
  return r;
}

}  // namespace kelvo::game::testing
