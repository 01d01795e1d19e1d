/*
 * Runs a function on a new thread with a given stack size and blocks until it ends. The caller's
 * stack holds the job that both threads use; the join keeps it alive and makes the result
 * readable.
 */
#include "platform/shell/context_thread.h"

#include <pthread.h>

#include <string>

#include "platform/host/process.h"

namespace tw::shell {

namespace {
struct Job {
  const std::function<void()>* body;
  std::string name;
  bool ok = false;
};

void* thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Linux allows 15 characters plus the terminator and rejects a longer name outright, so it is
  // cut.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  // An exception that left the thread's function would end the program, so it becomes a false
  // result.
  try {
    (*job->body)();
    job->ok = true;
  } catch (...) {
    job->ok = false;
  }
  return nullptr;
}
}  // namespace

Result<bool> run_on_sized_thread(std::string_view name, std::size_t stack_bytes,
                                 const std::function<void()>& body) {
  Job job{&body, std::string(name)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // The pthread calls return their error code instead of setting errno, so `rc` carries the first
  // failure to the message.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return err("unable to create thread with 8MiB stack: " + host::os_error_text(rc));
  pthread_join(thread, nullptr);
  return job.ok;
}

}  // namespace tw::shell
