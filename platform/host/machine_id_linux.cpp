/*
 * Finds the folder of the running executable, and reads a machine id by calling one function of a
 * shared library. call_machine_id_library opens the library, looks the function up and lets it
 * fill the reading's bytes, while its return value becomes the status. A missing file, a failed
 * load and a missing symbol each give their own error.
 */
#include <dlfcn.h>

#include <system_error>

#include "platform/host/host_profile.h"
#include "platform/host/machine_id.h"
#include "platform/host/process.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

using IdentifyFn = std::int32_t (*)(std::uint8_t*);

// The loader's own text for the last failure, in the form the callers name.
std::string loader_error(const char* call) {
  // dlerror clears the message as it returns it, so it is fetched once and kept.
  const char* detail = ::dlerror();
  if (detail == nullptr) return std::string(call) + " failed, but system did not report the error";
  return std::string(call) + " failed: " + detail;
}

class LoadedLibrary {
 public:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  ~LoadedLibrary() { ::dlclose(handle_); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

}  // namespace

Result<fs::path> executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err("Failed to get exe path: " + os_error_text(ec.value()));
  if (!exe.has_parent_path()) return err("Failed to get exe directory");
  return exe.parent_path();
}

Result<MachineIdReading> call_machine_id_library(const fs::path& library) {
  const std::string& name = current_profile().machine_id_library;
  std::error_code ec;
  // An error while looking counts as absent too, since exists then gives false.
  if (!fs::exists(library, ec)) return err(name + " not found, searched: " + library.string());

  (void)::dlerror();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return err("Failed to load " + name + " (" + library.string() + "): " + loader_error("dlopen"));
  // Each return below closes the handle, but only after loader_error has fetched its text, which
  // dlclose could replace.
  LoadedLibrary loaded(handle);

  (void)::dlerror();
  void* symbol = ::dlsym(loaded.handle(), "VorlanGetIdentify");
  if (symbol == nullptr)
    return err("Failed to get VorlanGetIdentify symbol: " + loader_error("dlsym"));

  MachineIdReading reading;
  reading.status = reinterpret_cast<IdentifyFn>(symbol)(reading.bytes.data());
  return reading;
}

}  // namespace tw::host
