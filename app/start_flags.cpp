/*
 * Finds the start flags in the argument list and holds their process-wide atomic copies. Parsing
 * stores nothing itself; setup_app copies the values into the shared instance.
 */
#include "app/start_flags.h"

#include <algorithm>

namespace tw::app {

StartFlagValues parse_start_flags(const std::vector<std::string>& args) {
  auto has = [&](const char* flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
  };
  StartFlagValues v;
  v.skip_npm_install = has("--skip-npm-install");
  v.skip_doctor_fix = has("--skip-doctor-fix");
  v.ga4_debug = has("--ga4-debug");
  v.minimized = has("--minimized");
  return v;
}

StartFlags& start_flags() {
  static StartFlags flags;
  return flags;
}

}  // namespace tw::app
