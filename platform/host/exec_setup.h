#pragma once
// What both ways of starting a program share (attached children and detached
// ones): finding the file a request names, and the argv and envp arrays.
#include <string>
#include <vector>

#include "platform/host/process.h"

namespace tw::host {

// The file `request.program` stands for: itself when it holds a '/', else the
// first executable regular file of that name on the PATH entry of
// `request.env` (the system's default search path when there is none), as
// execvp finds it but in the child's search path. Empty entries are skipped:
// a bare name never runs a file of the working folder. Errors: the request's
// refusal, or "posix_spawn 失败: " with the OS text for a missing file.
Result<std::string> executable_of(const SpawnRequest& request);

// The NULL-terminated argv (the program as given, then its arguments) and
// envp of a request; they point into `request`, which must outlive them.
struct ExecVectors {
  std::vector<char*> argv;
  std::vector<char*> envp;
};
ExecVectors exec_vectors(const SpawnRequest& request);

}  // namespace tw::host
