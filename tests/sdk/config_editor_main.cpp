// A second process for the configuration tests: makes `count` edits of
// tidewick.json (under $HOME), each adding the key "edits.<tag>_<n>".
// Exit code 0 when every edit succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/tidewick_sdk/config.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string tag = argv[1];
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    auto s = tw::sdk::edit_platform_config([&](tw::json::Value& doc) -> tw::Result<bool> {
      if (auto r = tw::sdk::set_key_path(doc, {"edits", tag + "_" + std::to_string(i)}, i); !r)
        return tw::err(r.error());
      return true;
    });
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      return 1;
    }
  }
  return 0;
}
