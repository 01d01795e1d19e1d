#pragma once
// A minimal static npm registry on 127.0.0.1: a packument per package and the
// tarballs with their sha512 integrity, enough for `npm install name@version`.
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/fakes/http_server.h"
#include "tests/fakes/temp_dir.h"

namespace tw::fakes {

class NpmRegistry {
 public:
  NpmRegistry();

  // Publishes the files below `package_dir` as `name`@`version`: package.json
  // gets this name and version and `patch` merged over it (e.g. scripts).
  void publish(const std::string& name, const std::string& version,
               const std::filesystem::path& package_dir, const nlohmann::json& patch = {});

  // "http://127.0.0.1:<port>/"
  std::string url() const { return server_.url("/"); }
  HttpServer& server() { return server_; }

 private:
  HttpResponse packument(const std::string& name) const;
  TempDir work_;
  HttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> versions_;  // name -> {version -> manifest}
  std::map<std::string, std::string> tarballs_;     // path -> bytes
};

}  // namespace tw::fakes
