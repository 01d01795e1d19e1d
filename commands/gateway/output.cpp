#include "commands/gateway/output.h"

#include <fmt/format.h>

#include "base/deploy_log.h"
#include "base/http.h"
#include "base/text.h"

namespace tw::commands::gateway {

void emit_output_line(EventSink& app, std::string_view text) {
  std::string cleaned = text::strip_ansi(text);
  if (text::trim(cleaned).empty()) return;
  emit_deploy_log(app, cleaned);
}

namespace {

std::string_view reason_of(const http::HttpError& e) {
  switch (e.kind) {
    case http::HttpError::Kind::Timeout:
      return "timeout";
    case http::HttpError::Kind::Connect:
      return "connection_refused";
    default:
      return "other";
  }
}

}  // namespace

bool check_gateway_http(std::uint16_t port, std::chrono::milliseconds limit) {
  http::Request request;
  request.url = fmt::format("http://127.0.0.1:{}/", port);
  request.timeout = limit;
  request.no_proxy = true;
  // A redirect is an answer of the Gateway itself; following it could leave
  // the machine.
  request.follow_redirects = false;

  // The head is all the probe needs: the transfer is stopped as soon as it is
  // complete, so a large or endless page never holds the probe.
  std::optional<long> status;
  auto on_head = [&](const http::Response& head) {
    status = head.status;
    return false;
  };
  auto ignore_body = [](std::string_view) { return true; };
  auto outcome = http::stream(request, ignore_body, {}, on_head);
  if (!status && outcome) status = outcome->status;
  if (status) {
    kCliLog.debug("[cli] gateway HTTP 检查成功: port={}, status={}", port, *status);
    return true;
  }
  const http::HttpError& e = outcome.error();
  kCliLog.info("[cli] gateway HTTP 检查失败: port={}, reason={}, detail={}", port, reason_of(e),
               e.message);
  return false;
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return fmt::format("{:.1f}", d.count());
}

}  // namespace tw::commands::gateway
