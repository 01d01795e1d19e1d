/*
 * Prepares what execve needs from a SpawnRequest. executable_of turns the program name into a file
 * path, searching the PATH of the child's environment rather than our own, and exec_vectors lays
 * out the argument and environment pointers.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/host/exec_setup.h"

namespace tw::host {

namespace {

constexpr std::string_view kPathEntry = "PATH=";

// The first PATH entry wins. One that is present but empty is returned as it is, so a bare name is
// then not found and the default path is not used.
std::string search_path_of(const std::vector<std::string>& env) {
  for (const auto& e : env)
    if (e.compare(0, kPathEntry.size(), kPathEntry) == 0) return e.substr(kPathEntry.size());
  // What execvp searches without a PATH.
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  // confstr counts the terminating NUL in its size and gives 0 when there is no value.
  if (!fallback.empty()) {
    ::confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.pop_back();  // its terminating NUL
  }
  return fallback;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // The regular-file test matters because a folder can pass X_OK too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::string> executable_of(const SpawnRequest& request) {
  if (request.refusal) return err(*request.refusal);
  const std::string& program = request.program;
  // Returned unchecked: a missing file shows only when the exec fails.
  if (program.find('/') != std::string::npos) return program;
  const std::string search = search_path_of(request.env);
  std::size_t start = 0;
  while (!program.empty() && start < search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    // In "/usr/bin::/bin" the second entry starts and ends at 9, so it is skipped and the search
    // goes on at 10.
    if (end > start) {
      std::string candidate = search.substr(start, end - start) + "/" + program;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return err("posix_spawn 失败: " + os_error_text(ENOENT));
}

ExecVectors exec_vectors(const SpawnRequest& request) {
  ExecVectors v;
  // execve takes non-const pointers but does not write through them, hence the casts.
  v.argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& a : request.args)
    v.argv.push_back(const_cast<char*>(a.c_str()));
  v.argv.push_back(nullptr);
  for (const auto& e : request.env)
    v.envp.push_back(const_cast<char*>(e.c_str()));
  v.envp.push_back(nullptr);
  return v;
}

}  // namespace tw::host
