#pragma once
// What the token service tests share: a HOME and data folder of their own,
// a fake token bridge on 127.0.0.1 that checks every signed request with the
// configured key, and a fake AI gateway that lists models for known keys.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/token/signing.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/files.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::token::testing {

namespace fs = std::filesystem;
using fakes::HttpRequest;
using fakes::HttpResponse;
using json::Value;

inline constexpr const char* kTestSignKey = "test-bridge-key-0123456789abcdefgh";

// The bridge's token routes the tests answer.
inline constexpr const char* kUserToken = "/api/user-token";
inline constexpr const char* kCurrent = "/api/current-token";

// The bridge as far as the program relies on it. A request whose signature
// does not verify gets 401 and is counted; the routes see only good ones.
class FakeBridge {
 public:
  using Handler = std::function<HttpResponse(const Value& body)>;

  FakeBridge() {
    server_.route("GET", "/health",
                  [](const HttpRequest&) { return HttpResponse::text(200, "ok"); });
  }

  void on(const std::string& path, Handler handler) {
    server_.route("POST", path, [this, handler](const HttpRequest& r) {
      if (!signed_well(r)) {
        std::lock_guard lock(mutex_);
        ++bad_signatures_;
        return HttpResponse::json(401, R"({"error":"bad_signature"})");
      }
      return handler(Value::parse(r.body));
    });
  }
  // Always the same answer.
  void on(const std::string& path, HttpResponse fixed) {
    on(path, [fixed](const Value&) { return fixed; });
  }
  // An unsigned GET route ("/api/pricing").
  void on_get(const std::string& path, HttpResponse fixed) {
    server_.route("GET", path, [fixed](const HttpRequest&) { return fixed; });
  }
  void on_health(int status) {
    server_.route("GET", "/health",
                  [status](const HttpRequest&) { return HttpResponse::text(status, ""); });
  }

  std::string base() const { return server_.url(""); }
  // The bodies posted to `path`, as sent.
  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      if (r.path == path) out.push_back(r.body);
    return out;
  }
  std::vector<HttpRequest> requests() const { return server_.requests(); }
  int bad_signatures() const {
    std::lock_guard lock(mutex_);
    return bad_signatures_;
  }

 private:
  // The key the program is configured with (the test's environment) over
  // the body followed by the timestamp, with the timestamp near now.
  static bool signed_well(const HttpRequest& r) {
    auto signature = r.header("X-Bridge-Signature");
    auto timestamp = r.header("X-Bridge-Timestamp");
    if (!signature || !timestamp) return false;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    if (std::llabs(std::stoll(*timestamp) - now) > 60) return false;
    const char* key = std::getenv("AI_TOKEN_BRIDGE_SIGN_KEY");
    return *signature == hmac_sha256_hex(key ? key : "", r.body + *timestamp);
  }

  fakes::HttpServer server_;
  mutable std::mutex mutex_;
  int bad_signatures_ = 0;
};

// The AI gateway's model list: each known key gets its own answer; any
// other key 401.
class FakeGateway {
 public:
  FakeGateway() {
    server_.route("GET", "/v1/models", [this](const HttpRequest& r) {
      std::lock_guard lock(mutex_);
      auto auth = r.header("Authorization").value_or("");
      auto it = answers_.find(auth.starts_with("Bearer ") ? auth.substr(7) : std::string());
      if (it == answers_.end()) return HttpResponse::json(401, R"({"error":"invalid key"})");
      return it->second;
    });
  }
  void accept(const std::string& key, HttpResponse answer) {
    std::lock_guard lock(mutex_);
    answers_[key] = std::move(answer);
  }
  void accept(const std::string& key, const std::vector<std::string>& ids) {
    Value data = Value::array();
    for (const auto& id : ids)
      data.push_back({{"id", id}, {"object", "model"}});
    accept(key, HttpResponse::json(200, json::to_text(Value{{"data", data}})));
  }
  // Any other route of the gateway (usage log, chat).
  void route(const std::string& method, const std::string& path, fakes::Handler handler) {
    server_.route(method, path, std::move(handler));
  }
  void route(const std::string& method, const std::string& path, HttpResponse fixed) {
    route(method, path, [fixed](const HttpRequest&) { return fixed; });
  }
  std::string base() const { return server_.url(""); }
  std::size_t request_count() const { return server_.request_count(); }
  std::vector<HttpRequest> requests() const { return server_.requests(); }

 private:
  fakes::HttpServer server_;
  std::mutex mutex_;
  std::map<std::string, HttpResponse> answers_;
};

// A user of its own: HOME (with the platform's `.tidewick`), the data folder
// through the XDG fallback, and both services pointed at the fakes.
class TokenHome {
 public:
  TokenHome(const FakeBridge& bridge, const FakeGateway& gateway)
      : home_("HOME", dir_.path().string()),
        profile_("USERPROFILE", std::nullopt),
        data_("XDG_DATA_HOME", std::nullopt),
        key_("AI_TOKEN_BRIDGE_SIGN_KEY", kTestSignKey),
        bridge_("AI_TOKEN_BRIDGE_BASE", bridge.base()),
        gateway_("NEW_API_BASE", gateway.base()) {}

  fs::path data_dir() const { return dir_ / ".local/share/com.mossbay.tidewick"; }
  fs::path token_file() const { return data_dir() / "token_service.json"; }
  fs::path config_file() const { return dir_ / ".tidewick/tidewick.json"; }

  Value stored() const { return Value::parse(fakes::slurp(token_file())); }
  void store(const Value& record) { fakes::write_text(token_file(), json::to_text(record)); }
  void config(const Value& doc) { fakes::write_text(config_file(), json::to_pretty(doc)); }
  Value config() const { return Value::parse(fakes::slurp(config_file())); }

 private:
  fakes::TempDir dir_;
  fakes::EnvGuard home_;
  fakes::EnvGuard profile_;
  fakes::EnvGuard data_;
  fakes::EnvGuard key_;
  fakes::EnvGuard bridge_;
  fakes::EnvGuard gateway_;
};

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::function<std::chrono::steady_clock::time_point()> fn() {
    return [this] { return now; };
  }
};

// The wire text of a service error, spelled out (messages without characters
// that JSON escapes).
inline std::string err_text(const std::string& code, const std::string& message, bool retryable) {
  return R"({"code":")" + code + R"(","message":")" + message + R"(","retryable":)" +
         (retryable ? "true" : "false") + "}";
}

}  // namespace tw::commands::token::testing
