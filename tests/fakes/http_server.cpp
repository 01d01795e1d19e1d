#include "tests/fakes/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/fakes/socket_send.h"

namespace tw::fakes {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds the bytes held for one line whose line end has not come yet, so a client that sends no
// CRLF cannot fill memory. It is applied line by line, not to the head as a whole.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

// The sizes are compared first because std::equal reads as much of `b` as `a` is long. The casts
// keep tolower away from negative values, for which it is undefined.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The result points into the caller's text, so it must be copied before that text goes away.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Returns the first match. A header with an empty value still counts as present, unlike a missing
// one.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

std::string_view reason_of(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    // Statuses outside the list still get a well-formed status line; clients go by the number.
    default:
      return "Status";
  }
}

// Where a response body comes from: a text in memory or a file read piecewise.
class BodySource {
 public:
  // Keeps a view of the response's body, so the response must outlive this object. An unreadable
  // file throws before any byte of the head is sent, and the client sees the connection close
  // without an answer.
  explicit BodySource(const HttpResponse& r) : text_(r.body) {
    if (r.file.empty()) return;
    fd_ = ::open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("fake server cannot open " + r.file.string());
    size_ = std::filesystem::file_size(r.file);
  }
  ~BodySource() {
    if (fd_ >= 0) ::close(fd_);
  }
  BodySource(const BodySource&) = delete;
  BodySource& operator=(const BodySource&) = delete;

  // A file's size is taken once, at opening, and is what the head announces.
  std::uint64_t size() const { return fd_ >= 0 ? size_ : text_.size(); }

  // Reads up to `n` bytes at `offset` into `out`.
  bool read(std::uint64_t offset, std::size_t n, std::string& out) {
    if (fd_ < 0) {
      // substr throws if `offset` lies beyond the text; write_response stays below size().
      out.assign(text_.substr(offset, n));
      return true;
    }
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      // pread may deliver less than asked, hence the loop.
      const ssize_t r = ::pread(fd_, out.data() + got, n - got, off_t(offset + got));
      if (r < 0 && errno == EINTR) continue;
      // Zero means the file is now shorter than when it was opened. The caller then stops, since
      // the announced length can no longer be met.
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  std::string_view text_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The method "*" matches any method. `path` is a whole path or, with `prefix` set, the start of
// one.
struct Route {
  std::string method;
  std::string path;
  bool prefix = false;
  Handler handler;
};

// `done` is shared with the thread itself, which sets it as its last act; the flag tells
// reap_finished that a join will not have to wait.
struct Connection {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

// The body stays empty, so the answer is sent with "Content-Length: 0".
HttpResponse HttpResponse::redirect(int status, std::string location) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpResponse HttpResponse::never_ending(int status, std::string content_type) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.endless = true;
  // Fast enough to pass any reply limit within a second, slow enough that a
  // reader without one only fills memory slowly until its time limit.
  r.bytes_per_second = 16 * 1024 * 1024;
  return r;
}

// The file is opened when the response is written, not here, so a missing one shows as a closed
// connection and not as an exception in the handler.
HttpResponse HttpResponse::from_file(std::filesystem::path file, std::string content_type) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.file = std::move(file);
  return r;
}

struct HttpServer::Impl {
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  // Atomic because connection threads poll it without taking the mutex.
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::vector<HttpRequest> log;
  // Sockets now being served. A thread removes and closes its socket under one lock, so the
  // destructor cannot shut down a number the system has already given to something else.
  std::set<int> open_fds;
  std::list<Connection> connections;

  Impl() {
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) throw std::runtime_error("fake server: socket failed");
    int one = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reports, so servers running
    // side by side do not collide.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int pipe_fds[2];
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 128) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      ::close(listen_fd);
      throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    wake_read = pipe_fds[0];
    wake_write = pipe_fds[1];
    port = ntohs(addr.sin_port);
    // Started last, because the thread uses the descriptors set above. Clients that connect
    // earlier wait in the listen queue.
    acceptor = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    // Set before the pipe is written, so whatever wakes the accept thread, it finds the flag
    // raised. That thread is joined first; after that no connection can be added.
    stopping = true;
    (void)!::write(wake_write, "x", 1);
    acceptor.join();
    std::list<Connection> remaining;
    {
      std::lock_guard lock(mutex);
      // Wakes threads blocked in recv/send on a client that went quiet.
      for (int fd : open_fds)
        ::shutdown(fd, SHUT_RDWR);
      // The list is moved out so that the joins below run without the mutex. A finishing thread
      // needs the mutex to remove its socket, so joining under it would deadlock.
      remaining.swap(connections);
    }
    for (auto& c : remaining)
      c.thread.join();
    ::close(listen_fd);
    ::close(wake_read);
    ::close(wake_write);
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
      // No time limit is needed: a new client or a byte in the wake pipe ends the wait.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0 || stopping) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex);
      // Asked again under the mutex, since the stop may have come while accept4 ran.
      if (stopping) {
        ::close(fd);
        return;
      }
      // Finished threads are joined at each new connection, so a long test does not pile them up.
      reap_finished();
      // Registered before the thread starts, so the destructor can wake it from its first recv on.
      open_fds.insert(fd);
      auto done = std::make_shared<std::atomic<bool>>(false);
      connections.push_back({std::thread([this, fd, done] {
                               serve(fd);
                               {
                                 std::lock_guard inner(mutex);
                                 open_fds.erase(fd);
                                 ::close(fd);
                               }
                               *done = true;
                             }),
                             done});
    }
  }

  // Called with the mutex held.
  void reap_finished() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (*it->done) {
        // Joining under the mutex cannot deadlock here: a thread sets `done` after it has released
        // the mutex for the last time.
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Waits until `deadline`; false when the server stops or the client leaves.
  bool idle_until(int fd, Clock::time_point deadline) {
    for (;;) {
      if (stopping) return false;
      const auto now = Clock::now();
      if (now >= deadline) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // Slices of at most 50 ms let a stop be noticed soon. The lower bound of 1 matters when less
      // than a millisecond is left: the count is then 0 and poll would spin.
      const int slice = int(std::clamp<std::int64_t>(left.count(), 1, 50));
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, slice) > 0) {
        char c;
        // Peeking leaves the byte in place. Zero means the client closed its side; an error other
        // than "nothing there yet" or an interruption counts as gone too.
        const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          return false;
        // The client sent more data; not ours to read now, so just wait.
        if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 10)));
      }
    }
  }

  // That deadline is never reached, so the wait ends when the client leaves or the server stops.
  bool idle_forever(int fd) { return idle_until(fd, Clock::time_point::max()); }

  // Reads the request head and body. Keeps bytes in `buffer` from `pos` on.
  struct Reader {
    int fd;
    std::string buffer;
    std::size_t pos = 0;

    // Makes sure `need` unread bytes are buffered. recv may bring more than that; the surplus
    // stays for the next line() or take(). False when the client closes or the socket is shut
    // down.
    bool fill(std::size_t need) {
      char chunk[16384];
      while (buffer.size() - pos < need) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      return true;
    }
    std::optional<std::string> line() {
      for (;;) {
        // Searches from `pos`, so a line end that arrives in two halves is found on the next
        // round. The CRLF is skipped but not returned.
        const auto end = buffer.find("\r\n", pos);
        if (end != std::string::npos) {
          std::string out = buffer.substr(pos, end - pos);
          pos = end + 2;
          return out;
        }
        // Asking for one byte more than is held forces at least one recv.
        if (buffer.size() - pos > kMaxHeaderBytes || !fill(buffer.size() - pos + 1))
          return std::nullopt;
      }
    }
    std::optional<std::string> take(std::size_t n) {
      if (!fill(n)) return std::nullopt;
      std::string out = buffer.substr(pos, n);
      pos += n;
      return out;
    }
  };

  std::optional<HttpRequest> read_request(int fd) {
    Reader in{fd, {}};
    auto request_line = in.line();
    if (!request_line) return std::nullopt;
    HttpRequest req;
    const auto sp1 = request_line->find(' ');
    // Without a first blank, sp1 + 1 wraps to 0 and this search fails too, so one test below
    // covers both.
    const auto sp2 = request_line->find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
    req.method = request_line->substr(0, sp1);
    // "GET /a?b=1 HTTP/1.1" has blanks at 3 and 10, giving the target "/a?b=1", the path "/a" and
    // the query "b=1". Without "?" the path is the whole target.
    req.target = request_line->substr(sp1 + 1, sp2 - sp1 - 1);
    const auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    for (;;) {
      auto l = in.line();
      if (!l) return std::nullopt;
      if (l->empty()) break;
      const auto colon = l->find(':');
      // A line without a colon is skipped rather than failing the request.
      if (colon == std::string::npos) continue;
      req.headers.emplace_back(std::string(trim(std::string_view(*l).substr(0, colon))),
                               std::string(trim(std::string_view(*l).substr(colon + 1))));
    }
    // Such a client holds its body back until it is told to go on. This must be sent before the
    // body is read, or both sides would wait.
    if (auto expect = req.header("Expect"); expect && iequals(*expect, "100-continue"))
      if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
    // Chunked framing takes precedence over a Content-Length sent along with it.
    if (auto te = req.header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
      for (;;) {
        auto size_line = in.line();
        if (!size_line) return std::nullopt;
        // stoul stops at the first character that is not a hex digit, so "1a;x" gives 26 and an
        // extension is ignored. Without any digit it throws, which serve() answers with 400.
        const std::size_t size = std::stoul(*size_line, nullptr, 16);
        if (size == 0) {
          // The last chunk may be followed by trailer lines; they are read up to the blank line
          // and dropped.
          while (auto trailer = in.line())
            if (trailer->empty()) break;
          break;
        }
        auto data = in.take(size);
        // The two extra bytes are the CRLF that ends each chunk and is not part of the body.
        if (!data || !in.take(2)) return std::nullopt;
        req.body += *data;
      }
    } else if (auto length = req.header("Content-Length")) {
      auto data = in.take(std::stoull(*length));
      if (!data) return std::nullopt;
      req.body = std::move(*data);
    }
    return req;
  }

  // Returns a copy, so the handler can run without the mutex and survives being replaced
  // meanwhile.
  Handler find_handler(const HttpRequest& req) const {
    std::lock_guard lock(mutex);
    const Route* best = nullptr;
    for (const auto& r : routes) {
      if (r.method != "*" && r.method != req.method) continue;
      // An exact path wins at once, even over a prefix registered earlier.
      if (!r.prefix && r.path == req.path) return r.handler;
      // The longest prefix wins: "/a/b/c" goes to "/a/b/" rather than "/a/". Between equally long
      // ones the earlier registration stays.
      if (r.prefix && req.path.compare(0, r.path.size(), r.path) == 0 &&
          (!best || r.path.size() > best->path.size()))
        best = &r;
    }
    return best ? best->handler : Handler{};
  }

  void serve(int fd) {
    std::optional<HttpRequest> req;
    try {
      req = read_request(fd);
    } catch (const std::exception&) {
      // A malformed size field: answer like a real server would.
      send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // The client left or the request line was malformed: nothing is logged and nothing is
    // answered.
    if (!req) return;
    {
      std::lock_guard lock(mutex);
      // Logged before the handler runs, so a client that has its reply is already counted, and so
      // is a request whose handler throws.
      log.push_back(*req);
    }
    HttpResponse response;
    try {
      auto handler = find_handler(*req);
      response = handler ? handler(*req) : HttpResponse::text(404, "not found");
    } catch (const std::exception& e) {
      // An exception that left the thread would end the whole test program, so it becomes a 500
      // carrying its text.
      response = HttpResponse::text(500, std::string("handler failed: ") + e.what());
    }
    try {
      write_response(fd, *req, response);
    } catch (const std::exception&) {
      // The file went away or similar: the connection is simply closed.
    }
  }

  // The status line and the response's own headers.
  static std::string status_and_headers(const HttpResponse& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " ";
    head += reason_of(r.status);
    head += "\r\n";
    for (const auto& [name, value] : r.headers)
      head += name + ": " + value + "\r\n";
    return head;
  }

  // A body of pieces: the whole length announced, then piece after piece.
  void write_pieces(int fd, const HttpResponse& r, std::string head) {
    std::size_t size = 0;
    for (const auto& p : r.pieces)
      size += p.size();
    // A length given by the handler is kept as it is, even when it differs from the sum of the
    // pieces.
    if (!find_header(r.headers, "Content-Length"))
      head += "Content-Length: " + std::to_string(size) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(fd, head)) return;
    // Here drop_after counts pieces, not bytes. With three pieces and drop_after 1 the length of
    // all three is announced, one is sent, and the connection closes.
    const std::size_t count = std::min<std::size_t>(r.pieces.size(), r.drop_after.value_or(~0ull));
    for (std::size_t i = 0; i < count && !stopping; ++i) {
      // Runs on the connection's thread before every piece but the first, so a handler can hold
      // the next piece back or act between two.
      if (i > 0 && r.between_pieces) r.between_pieces(i);
      if (!send_all(fd, r.pieces[i])) return;
    }
  }

  void write_endless(int fd, const HttpResponse& r) {
    std::string head = status_and_headers(r);
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!send_all(fd, head)) return;
    const std::string unit = r.body.empty() ? std::string("x") : r.body;
    std::string piece;
    // Whole units up to at least 64 KiB: one byte repeated gives exactly 65536 and the size line
    // "10000", a unit of 100 bytes gives 65600 and "10040".
    while (piece.size() < 64 * 1024)
      piece += unit;
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    const std::string chunk = size_line + piece + "\r\n";
    const auto start = Clock::now();
    for (std::uint64_t sent = 0; !stopping; sent += piece.size()) {
      if (r.bytes_per_second > 0) {
        // At 16 MiB per second each 64 KiB piece falls due about 3.9 ms after the one before; the
        // first goes out at once.
        const auto due = start + std::chrono::microseconds(sent * 1'000'000 / r.bytes_per_second);
        if (!idle_until(fd, due)) return;
      }
      if (!send_all(fd, chunk)) return;
    }
  }

  void write_response(int fd, const HttpRequest& req, const HttpResponse& r) {
    if (r.delay.count() > 0 && !idle_until(fd, Clock::now() + r.delay)) return;
    // `pieces` comes before `endless`, and both before `body` and `file`. The stall limit applies
    // to the last kind alone.
    if (!r.pieces.empty()) {
      return write_pieces(fd, r, status_and_headers(r));
    }
    if (r.endless) return write_endless(fd, r);
    BodySource source(r);
    // A HEAD request still gets the length its body would have had; for 1xx, 204 and 304 no length
    // is added.
    const bool no_body =
        req.method == "HEAD" || r.status / 100 == 1 || r.status == 204 || r.status == 304;
    // With its own framing header the handler answers for the framing: the body is sent as it
    // stands, without chunk sizes added.
    const bool user_framing =
        find_header(r.headers, "Content-Length") || find_header(r.headers, "Transfer-Encoding");
    const bool chunked = r.chunked && !no_body && !user_framing;

    std::string head = status_and_headers(r);
    if (!user_framing) {
      if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
      else if (r.status / 100 != 1 && r.status != 204 && r.status != 304)
        head += "Content-Length: " + std::to_string(source.size()) + "\r\n";
    }
    if (!find_header(r.headers, "Connection")) head += "Connection: close\r\n";
    head += "\r\n";
    if (!send_all(fd, head) || no_body) return;

    const std::uint64_t size = source.size();
    std::uint64_t limit = size;
    // With both limits set the smaller one ends the sending. The head has already announced the
    // full size, or chunks, so the client can tell that something is missing.
    if (r.stall_after) limit = std::min(limit, *r.stall_after);
    if (r.drop_after) limit = std::min(limit, *r.drop_after);
    const std::uint64_t bps = r.bytes_per_second;
    // A throttled body goes out in pieces of a twentieth of a second: 1000 bytes per second gives
    // 50, and 10 per second would give 0, which is raised to 1.
    const std::size_t piece =
        bps > 0 ? std::size_t(std::clamp<std::uint64_t>(bps / 20, 1, 65536)) : 1 << 20;

    const auto start = Clock::now();
    std::uint64_t sent = 0;
    std::string data;
    while (sent < limit) {
      if (bps > 0) {
        // Reckoned from the start and not from the last piece, so slow sends do not add up: at
        // 50000 bytes per second, byte 100000 is due after 2 s.
        const auto due = start + std::chrono::microseconds(sent * 1'000'000 / bps);
        if (!idle_until(fd, due)) return;
      } else if (stopping) {
        return;
      }
      const auto n = std::size_t(std::min<std::uint64_t>(piece, limit - sent));
      if (!source.read(sent, n, data)) return;
      if (chunked) {
        char size_line[32];
        // `n` is at least 1 here, which matters because a chunk of size 0 would end the body.
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
        if (!send_all(fd, size_line) || !send_all(fd, data) || !send_all(fd, "\r\n")) return;
      } else if (!send_all(fd, data)) {
        return;
      }
      sent += n;
    }
    if (sent < size) {
      // Tells a cut from a stall. With stall_after 10 and drop_after 20 the sending ends at 10, so
      // it stalls; with both at 10 it closes.
      if (r.drop_after && sent >= *r.drop_after) return;  // closing cuts the body short
      idle_forever(fd);  // stalled: say nothing until the client gives up
      return;
    }
    // Sent after a complete body alone; a chunked body that was cut lacks this end mark, which is
    // how the client notices.
    if (chunked) send_all(fd, "0\r\n\r\n");
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::port() const {
  return impl_->port;
}

// The path is appended unchanged, so it has to bring its leading "/".
std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void HttpServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  auto& routes = impl_->routes;
  // The old route must go, because find_handler takes the first exact match and would keep
  // answering with it. A route for "*" and one for "GET" are separate entries.
  std::erase_if(routes,
                [&](const Route& r) { return !r.prefix && r.method == method && r.path == path; });
  routes.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void HttpServer::route_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  auto& routes = impl_->routes;
  // Replaces a prefix route alone; an exact route with the same text stays and still goes first.
  std::erase_if(routes,
                [&](const Route& r) { return r.prefix && r.method == method && r.path == prefix; });
  routes.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

// A copy made under the lock, so a test can go through it while further requests arrive.
std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

}  // namespace tw::fakes
