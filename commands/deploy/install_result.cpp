/*
 * Turns the outcome of an install into a JSON object that has the same three keys on success and
 * on failure.
 */
#include "commands/deploy/install_result.h"

namespace tw::commands::deploy {

void to_json(json::Record& j, const InstallResult& r) {
  j = json::Record::object();
  j["success"] = r.success;
  j["path"] = r.path;
  if (r.error)
    j["error"] = *r.error;
  else
    j["error"] = nullptr;
}

}  // namespace tw::commands::deploy
