// Watches the virtual camera's frame counter on the screen of the display that
// DISPLAY names: reads the stamp's part of a 640 x 480 pane (frame_stamp.h)
// from the root window through MIT-SHM at a fixed period, and prints a line
//   shown <nanoseconds> <counter>
// each time a whole stamp with a new counter is read, the time being
// CLOCK_MONOTONIC when the reply came: the server had drawn the pixels it
// returned by then. (A moment before the reply, such as halfway from the
// request, can come before the frame left the camera when the server is slow
// to answer.) It ends with
//   reads <n> torn <n> unreadable <n> late <n> period_ns <mean>
// where late counts the reads that began more than a period after the one
// before. Usage: frame_stamp_probe <pane left> <pane top> <seconds> [<period us>]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/bench/frame_stamp.h"

namespace {

int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepUntil(int64_t when) {
  const timespec until{static_cast<time_t>(when / 1000000000), static_cast<long>(when % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// A shared-memory image of the stamp's part, attached to the X server.
class StampImage {
 public:
  explicit StampImage(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                             nullptr, &segment_, frame_stamp::kWidth, frame_stamp::kRows);
    if (image_ == nullptr) return;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                            IPC_CREAT | 0600);
    if (segment_.shmid < 0) return;
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    // Removed now, freed when both sides have detached.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
      segment_.shmaddr = image_->data = nullptr;
      return;
    }
    segment_.readOnly = False;
    attached_ = XShmAttach(display, &segment_) && XSync(display, False);
  }
  ~StampImage() {
    if (attached_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
    }
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment's, not Xlib's to free
      XDestroyImage(image_);
    }
  }
  StampImage(const StampImage&) = delete;
  StampImage& operator=(const StampImage&) = delete;

  // 32 bits a pixel, the layout frame_stamp reads.
  bool usable() const { return attached_ && image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst; }

  bool Fetch(int left, int top) {
    return XShmGetImage(display_, DefaultRootWindow(display_), image_, left, top, AllPlanes);
  }
  const uint8_t* pixels() const { return reinterpret_cast<const uint8_t*>(image_->data); }
  std::size_t stride() const { return static_cast<std::size_t>(image_->bytes_per_line); }

 private:
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <pane left> <pane top> <seconds> [<period us>]\n", argv[0]);
    return 2;
  }
  const int left = std::atoi(argv[1]);
  const int top = std::atoi(argv[2]) + frame_stamp::kTop;
  const int64_t duration = static_cast<int64_t>(std::atof(argv[3]) * 1e9);
  const int64_t period = (argc == 5 ? std::atoll(argv[4]) : 500) * 1000;
  if (duration <= 0 || period <= 0) {
    std::fprintf(stderr, "%s: the time and the period must be positive\n", argv[0]);
    return 2;
  }
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  if (!XShmQueryExtension(display.get())) {
    std::fprintf(stderr, "%s: the X server has no MIT-SHM\n", argv[0]);
    return 1;
  }
  StampImage image(display.get());
  if (!image.usable()) {
    std::fprintf(stderr, "%s: no shared image of 32 bits a pixel\n", argv[0]);
    return 1;
  }

  long reads = 0, torn = 0, unreadable = 0, late = 0;
  bool have_value = false;
  uint16_t last = 0;
  const int64_t start = Now(), end = start + duration;
  int64_t next = start;
  while (next < end) {
    SleepUntil(next);
    const int64_t before = Now();
    if (before - next > period) late++;
    if (!image.Fetch(left, top)) {
      std::fprintf(stderr, "%s: the X server refused to read the screen\n", argv[0]);
      return 1;
    }
    const int64_t after = Now();
    reads++;
    const frame_stamp::Reading reading = frame_stamp::Read(image.pixels(), image.stride());
    if (reading.verdict == frame_stamp::Verdict::kTorn) torn++;
    if (reading.verdict == frame_stamp::Verdict::kUnreadable) unreadable++;
    if (reading.verdict == frame_stamp::Verdict::kRead && (!have_value || reading.value != last)) {
      std::printf("shown %lld %u\n", static_cast<long long>(after), reading.value);
      have_value = true;
      last = reading.value;
    }
    next += period;
    if (next < after) next = after;  // fallen behind: on from now, without a burst
  }
  std::printf("reads %ld torn %ld unreadable %ld late %ld period_ns %lld\n", reads, torn, unreadable, late,
              static_cast<long long>(reads > 0 ? (Now() - start) / reads : 0));
  return 0;
}
