/*
 * Accepts TLS connections on loopback and relays their decrypted bytes to a plain server's port.
 * Construction makes the certificate, opens the listening socket and a wake pipe, and then starts
 * an accept thread, which gives each client a relay thread of its own. The threads share the TLS
 * context and the stopping flag, while the mutex guards the list of relay threads. Destruction
 * raises the flag, wakes and joins the acceptor, then joins the relays before closing the
 * descriptors they might use.
 */
#include "tests/fakes/tls_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/fakes/socket_send.h"

namespace tw::fakes {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("tls front: ") + what);
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// A P-256 key and a certificate for "IP:127.0.0.1", signed by that key.
std::pair<std::unique_ptr<EVP_PKEY, KeyFree>, std::unique_ptr<X509, CertFree>> self_signed() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!key || !cert) fail("cannot create a key");
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Offsets in seconds from now: valid since a minute ago, expired after a day.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients match an IP address against the subject alternative name, and CA:TRUE lets the
  // certificate act as its own trust anchor.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) fail("cannot build an extension");
    // The certificate takes a copy, so the extension is still freed here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("cannot sign");
  return {std::move(key), std::move(cert)};
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, which has to be copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

struct TlsFront::Impl {
  std::uint16_t backend = 0;
  std::uint16_t port = 0;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::string pem;
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::mutex mutex;
  std::list<std::thread> connections;

  explicit Impl(std::uint16_t backend_port) : backend(backend_port) {
    auto [key, cert] = self_signed();
    pem = pem_of(cert.get());
    ctx.reset(SSL_CTX_new(TLS_server_method()));
    // The context takes its own references, so key and certificate may go away when the
    // constructor returns.
    if (!ctx || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
      fail("cannot set up the TLS context");

    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0 for the kernel to pick a free one, and getsockname then writes the
    // choice back into addr.
    socklen_t len = sizeof addr;
    if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 64) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake, O_CLOEXEC) != 0)
      fail("cannot listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    // Started last, once everything the loop reads is set. A throw after this point would destroy
    // a joinable thread and terminate the process.
    acceptor = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    // The pipe wakes only the acceptor. Relays notice the flag when their own short waits run out.
    stopping = true;
    (void)!::write(wake[1], "x", 1);
    // After this join no thread can be added, so the list taken below is complete.
    acceptor.join();
    std::list<std::thread> remaining;
    {
      std::lock_guard lock(mutex);
      remaining.swap(connections);
    }
    for (auto& t : remaining)
      t.join();
    ::close(listen_fd);
    ::close(wake[0]);
    ::close(wake[1]);
  }

  void accept_loop() {
    while (true) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (stopping || fds[1].revents) return;
      // When a signal interrupts poll, revents keep their initial zeros and the loop simply goes
      // round again.
      if (!(fds[0].revents & POLLIN)) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Finished relays stay in the list, still joinable, until the destructor joins them.
      std::lock_guard lock(mutex);
      connections.emplace_back([this, fd] { relay(fd); });
    }
  }

  // One connection: the handshake, then bytes both ways until either side
  // is done. Every wait is short, so that the front can stop at any time.
  void relay(int client) {
    // A client that leaves mid-answer ends this relay, not the test process:
    // OpenSSL writes to its socket without MSG_NOSIGNAL, so SIGPIPE stays
    // blocked (pending, then dropped with the thread) and the write fails.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    // A client that stops half-way through a record cannot hold the front.
    timeval limit{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx.get());
    SSL_set_fd(ssl, client);
    // The backend is dialled only after a successful handshake. Any failure leaves -1, which skips
    // the loop but still reaches the cleanup.
    const int server = SSL_accept(ssl) == 1 ? connect_loopback(backend) : -1;
    char buf[16384];
    while (server >= 0 && !stopping) {
      // Bytes that OpenSSL has already decrypted do not make the socket readable, so polling now
      // could wait for data that is already here.
      if (SSL_pending(ssl) == 0) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, 50) < 0 && errno != EINTR) break;
        // Any event counts, not just POLLIN: after a hang-up recv returns 0 or an error, and the
        // relay ends.
        if (fds[1].revents) {
          const ssize_t n = ::recv(server, buf, sizeof buf, 0);
          if (n <= 0 || SSL_write(ssl, buf, int(n)) <= 0) break;
        }
        if (!fds[0].revents) continue;
      }
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        // The receive timeout shows up as WANT_READ, so going round again checks the stopping flag
        // and resumes the unfinished record.
        if (SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ) continue;
        break;
      }
      if (!send_all(server, std::string_view(buf, std::size_t(n)))) break;
    }
    // Sends close_notify without waiting for the client's, so the client can tell a finished
    // stream from a cut one.
    SSL_shutdown(ssl);
    // SSL_set_fd leaves the descriptor with the caller, so client is closed separately.
    SSL_free(ssl);
    if (server >= 0) ::close(server);
    ::close(client);
  }
};

TlsFront::TlsFront(std::uint16_t backend_port) : impl_(std::make_unique<Impl>(backend_port)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
TlsFront::~TlsFront() = default;

std::string TlsFront::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

// The reference is valid only as long as this front lives.
const std::string& TlsFront::certificate_pem() const {
  return impl_->pem;
}

}  // namespace tw::fakes
