#pragma once
// Runs a child with both output streams captured: to its end
// (`spawn_hidden_capture`), or started with its pipes left to the caller
// (`spawn_hidden_piped`). Output is read from both pipes at once, so a child
// with a full stderr pipe never stalls while stdout is read.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/tidewick_sdk/output_tail.h"
#include "platform/host/process.h"

namespace tw::sdk {

struct CapturedOutput {
  std::string stdout_text;  // decoded as UTF-8, invalid sequences as U+FFFD
  std::string stderr_text;
  // The exit code; nullopt when the child was killed by a signal, timed out,
  // or its status could not be read (all failures).
  std::optional<std::int32_t> exit_code;
  bool success = false;  // exactly when the exit code is 0
  bool timed_out = false;
  // The child's status could not be read: the OS error.
  std::optional<std::string> wait_error;
};

// Starts `request` with both streams piped and reads them to their end, then
// reaps the child. With a deadline the child's tree is killed when it passes;
// with `after_exit`, what the child left holding its pipes that long after
// its end (see host::ChildProcess::communicate). Error: the start error.
Result<CapturedOutput> spawn_hidden_capture(host::SpawnRequest request,
                                            std::optional<host::Clock::time_point> deadline = {},
                                            std::optional<host::Clock::duration> after_exit = {});

// Like `spawn_hidden_capture` without a time limit, keeping only the end of
// stdout within `limit` (see OutputTail): memory stays bounded whatever the
// child prints.
Result<CapturedOutput> spawn_hidden_capture_tail(host::SpawnRequest request, TailLimit limit);

// Starts `request` with both streams piped; reading and waiting are the caller's.
Result<host::ChildProcess> spawn_hidden_piped(host::SpawnRequest request);

// "Some(<code>)" or "None", the form run logs use for an exit code.
std::string exit_code_text(const std::optional<std::int32_t>& code);

}  // namespace tw::sdk
