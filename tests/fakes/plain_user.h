#pragma once
// Runs a piece of a test without the capabilities that let root pass over
// permission bits, so that what a permission prevents shows under root (as
// in CI) exactly as for any other user. Only the calling thread of the piece
// loses them: the piece runs on a thread of its own.
#include <functional>

namespace tw::fakes {

// Runs `body` on a new thread whose effective set lacks CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH and CAP_FOWNER, and waits for it. False when the
// capabilities could not be dropped (`body` then does not run).
bool run_as_plain_user(const std::function<void()>& body);

}  // namespace tw::fakes
