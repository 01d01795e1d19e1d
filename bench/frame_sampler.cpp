// Starts a program and samples the whole X screen every few milliseconds until
// the first frame with drawn content shows: more distinct colours than an
// empty screen with blank windows has. Prints the program's pid at once, then
// the time of that frame from the start and the widest gap between samples.
// The program keeps running.
//   frame_sampler [--interval-ms N] [--colours N] [--full-colours N] [--timeout-s N] [--save PPM]
//                 -- PROGRAM ARGS...
// --full-colours goes on sampling until a frame has more than N colours (a
// whole page drawn, not only its first frame) and prints its time as well.
// --save writes the first frame, to see what counted as drawn.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Counts distinct pixel values up to `limit`; runs of one colour cost one
// comparison, so a mostly empty screen is quick.
int distinct_colours(const XImage* image, int limit) {
  std::vector<unsigned long> seen;
  unsigned long last = ~0UL;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = row[x] & 0xffffffUL;
      if (p == last) continue;
      last = p;
      if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
      seen.push_back(p);
      if (static_cast<int>(seen.size()) > limit) return static_cast<int>(seen.size());
    }
  }
  return static_cast<int>(seen.size());
}

void save_ppm(const XImage* image, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16),
                              static_cast<unsigned char>(row[x] >> 8),
                              static_cast<unsigned char>(row[x])};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
}

int usage() {
  std::fprintf(
      stderr,
      "usage: frame_sampler [--interval-ms N] [--colours N] [--full-colours N] [--timeout-s N] "
      "[--save PPM] -- PROGRAM ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int interval_ms = 5;
  int colours = 16;
  int full_colours = 0;
  int timeout_s = 60;
  std::string save;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    if (i + 1 >= argc) return usage();
    if (a == "--interval-ms")
      interval_ms = std::atoi(argv[++i]);
    else if (a == "--colours")
      colours = std::atoi(argv[++i]);
    else if (a == "--full-colours")
      full_colours = std::atoi(argv[++i]);
    else if (a == "--timeout-s")
      timeout_s = std::atoi(argv[++i]);
    else if (a == "--save")
      save = argv[++i];
    else
      return usage();
  }
  if (i + 1 >= argc || interval_ms <= 0 || colours <= 0) return usage();
  char** command = argv + i + 1;

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame_sampler: cannot open the display\n");
    return 1;
  }
  if (!XShmQueryExtension(display)) {
    std::fprintf(stderr, "frame_sampler: the X server has no shared-memory images\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  int width = DisplayWidth(display, screen);
  int height = DisplayHeight(display, screen);
  XShmSegmentInfo shm{};
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                      ZPixmap, nullptr, &shm, width, height);
  if (!image || image->bits_per_pixel != 32) {
    std::fprintf(stderr, "frame_sampler: needs a 24-bit screen\n");
    return 1;
  }
  shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach

  XShmGetImage(display, root, image, 0, 0, AllPlanes);
  int before = distinct_colours(image, colours);
  if (before > colours) {
    std::fprintf(stderr, "frame_sampler: the screen is not empty before the start\n");
    return 1;
  }

  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(ConnectionNumber(display));
    dup2(STDERR_FILENO, STDOUT_FILENO);  // our output ends when we do
    execvp(command[0], command);
    _exit(127);
  }
  std::printf("pid %d\n", pid);
  std::fflush(stdout);

  double last = 0;
  double widest_gap = 0;
  double first_frame = -1;
  int samples = 0;
  while (ms_since(t0) < timeout_s * 1000.0) {
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    double now = ms_since(t0);
    widest_gap = std::max(widest_gap, now - last);
    last = now;
    ++samples;
    if (first_frame < 0 && distinct_colours(image, colours) > colours) {
      first_frame = now;
      if (!save.empty()) save_ppm(image, save);
      std::printf("first_frame_ms %.1f\n", now);
    }
    if (first_frame >= 0 &&
        (full_colours <= colours || distinct_colours(image, full_colours) > full_colours)) {
      if (full_colours > colours) std::printf("full_frame_ms %.1f\n", now);
      std::printf("samples %d\nwidest_gap_ms %.1f\n", samples, widest_gap);
      return 0;
    }
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(interval_ms * samples));
  }
  if (first_frame >= 0) {  // drawn, but never as full as asked
    std::printf("samples %d\nwidest_gap_ms %.1f\n", samples, widest_gap);
    return 0;
  }
  std::fprintf(stderr, "frame_sampler: no frame within %d s\n", timeout_s);
  return 1;
}
