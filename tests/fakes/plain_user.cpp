#include "tests/fakes/plain_user.h"

#include <sys/capability.h>

#include <thread>

namespace tw::fakes {

bool run_as_plain_user(const std::function<void()>& body) {
  bool dropped = false;
  std::thread([&] {
    // Capabilities belong to each thread: the rest of the test keeps its own.
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return;
    const cap_value_t overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    dropped =
        cap_set_flag(caps, CAP_EFFECTIVE, 3, overrides, CAP_CLEAR) == 0 && cap_set_proc(caps) == 0;
    cap_free(caps);
    if (dropped) body();
  }).join();
  return dropped;
}

}  // namespace tw::fakes
