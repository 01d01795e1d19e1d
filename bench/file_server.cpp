// A small HTTP server of its own process, for the download figures: serves
// one file to every GET on 127.0.0.1 with sendfile, so that the server is no
// bottleneck and our client and curl are measured against the same sender.
//   file_server <file> <port file>   writes the port it listens on, then serves
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

void serve(int client, const char* file) {
  // The request itself does not matter; read its head and answer.
  char buf[4096];
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::read(client, buf, sizeof buf);
    if (got <= 0) {
      ::close(client);
      return;
    }
    head.append(buf, static_cast<std::size_t>(got));
  }
  int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const char* answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(client, answer, std::char_traits<char>::length(answer));
  } else {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: " +
        std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
    if (::write(client, answer.data(), answer.size()) == ssize_t(answer.size())) {
      off_t offset = 0;
      while (offset < st.st_size) {
        ssize_t sent = ::sendfile(client, fd, &offset, std::size_t(st.st_size - offset));
        if (sent <= 0) break;
      }
    }
  }
  if (fd >= 0) ::close(fd);
  ::shutdown(client, SHUT_WR);
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_server <file> <port file>\n");
    return 2;
  }
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("file_server");
    return 1;
  }
  {
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::ofstream(tmp) << ntohs(addr.sin_port) << "\n";
    std::rename(tmp.c_str(), argv[2]);
  }
  while (true) {
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread(serve, client, argv[1]).detach();
  }
}
