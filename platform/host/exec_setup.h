#pragma once
// What both ways of starting a program share (attached children and detached
// ones): finding the file a request names, and the argv and envp arrays.
#include <optional>
#include <string>
#include <vector>

#include "platform/host/process.h"

namespace tw::host {

// The file `request.program` stands for: itself when it holds a '/', else the
// first executable regular file of that name on the PATH entry of
// `request.env`, as execvp finds it but in the child's search path (an empty
// entry is the working folder). nullopt when there is none.
std::optional<std::string> executable_of(const SpawnRequest& request);

// The NULL-terminated argv (the program as given, then its arguments) and
// envp of a request; they point into `request`, which must outlive them.
struct ExecVectors {
  std::vector<char*> argv;
  std::vector<char*> envp;
};
ExecVectors exec_vectors(const SpawnRequest& request);

}  // namespace tw::host
