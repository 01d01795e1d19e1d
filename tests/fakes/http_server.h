#pragma once
// A small HTTP/1.1 server for tests, listening on 127.0.0.1 at a free port.
// One thread per connection, one request per connection ("Connection: close").
// Responses can be slowed, stalled, cut off or delayed to imitate bad servers,
// and a body can be streamed from a file of any size.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without the query
  std::string query;   // after '?', empty when none
  HeaderList headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;  // Content-Length / Transfer-Encoding are added unless present
  std::string body;
  std::filesystem::path file;  // when set, the body is streamed from this file
  bool chunked = false;        // send the body with chunked transfer coding
  // A body that never ends: `body` (or "x" when empty) sent over and over,
  // chunked, until the client goes away (at `bytes_per_second` when set).
  bool endless = false;

  std::uint64_t bytes_per_second = 0;        // 0: as fast as possible
  std::optional<std::uint64_t> stall_after;  // stop sending after N body bytes, keep open
  std::optional<std::uint64_t> drop_after;   // close the connection after N body bytes
  std::chrono::milliseconds delay{0};        // wait before the status line

  // Sent instead of `body`, each piece in a write of its own. Before piece i
  // (from 1 on) `between_pieces(i)` runs: a test waits there until the
  // client has handled the pieces before, so each arrives as one read. With
  // `drop_after` the connection closes after that many pieces.
  std::vector<std::string> pieces;
  std::function<void(std::size_t next)> between_pieces;

  static HttpResponse text(int status, std::string body,
                           std::string content_type = "text/plain; charset=utf-8");
  static HttpResponse json(int status, std::string body);
  static HttpResponse redirect(int status, std::string location);
  // An endless body at 16 MiB/s.
  static HttpResponse never_ending(int status, std::string content_type = "application/json");
  static HttpResponse from_file(std::filesystem::path file,
                                std::string content_type = "application/octet-stream");
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  HttpServer();   // listens at once; throws std::runtime_error when it cannot
  ~HttpServer();  // closes every connection, even when a client is still reading
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // `method` "*" matches every method. Exact routes win over prefix routes;
  // among prefixes the longest wins. A later route for the same key replaces
  // the earlier one. Unrouted requests get 404.
  void route(std::string method, std::string path, Handler handler);
  void route_prefix(std::string method, std::string prefix, Handler handler);

  // Every request received so far, in arrival order.
  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tw::fakes
