#include "commands/gateway/output.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"

namespace tw::commands::gateway {
namespace {

std::vector<json::Value> deploy_logs(const fakes::RecordingApp& app) {
  std::vector<json::Value> out;
  for (const auto& p : app.payloads("deploy:log"))
    out.push_back(json::Value::parse(p));
  return out;
}

TEST(EmitOutputLine, StripsEscapesKeepsBlanksAroundAndDropsBlankLines) {
  fakes::RecordingApp app;
  emit_output_line(app, "  \x1b[32mready\x1b[0m  ");
  emit_output_line(app, "\x1b[1m \x1b[0m\t");
  emit_output_line(app, "");
  auto lines = deploy_logs(app);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (json::Value{{"line", "  ready  "}}));  // no key, no params
}

TEST(CheckGatewayHttp, AnyAnswerCountsAndNoAnswerDoesNot) {
  for (int status : {200, 302, 404, 500}) {
    fakes::HttpServer server;
    server.route("GET", "/", [&](const fakes::HttpRequest&) {
      auto r = fakes::HttpResponse::text(status, "page");
      if (status == 302) r.headers.push_back({"Location", "http://192.0.2.1/elsewhere"});
      return r;
    });
    EXPECT_TRUE(check_gateway_http(server.port())) << status;
    ASSERT_EQ(server.request_count(), 1u) << "a redirect is not followed";
  }

  // A port nobody listens on: a closed listener leaves it refusing connections.
  std::uint16_t closed = 0;
  {
    fakes::HttpServer gone;
    closed = gone.port();
  }
  EXPECT_FALSE(check_gateway_http(closed));
}

TEST(CheckGatewayHttp, HeadIsEnoughAndSilenceIsAFailure) {
  fakes::HttpServer server;
  server.route("GET", "/", [](const fakes::HttpRequest&) {
    auto r = fakes::HttpResponse::text(200, "late");
    r.delay = std::chrono::milliseconds(3000);
    return r;
  });
  // A page whose body never ends still answers: only the head is awaited.
  fakes::HttpServer endless;
  endless.route("GET", "/", [](const fakes::HttpRequest&) {
    auto r = fakes::HttpResponse::text(200, std::string(1 << 20, 'x'));
    r.stall_after = 10;
    return r;
  });
  EXPECT_TRUE(check_gateway_http(endless.port(), std::chrono::milliseconds(5000)));
  // A server that accepts but says nothing within the limit.
  EXPECT_FALSE(check_gateway_http(server.port(), std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace tw::commands::gateway
