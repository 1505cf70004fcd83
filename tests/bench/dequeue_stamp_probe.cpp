// The floor under every viewer's latency: when each frame of a 640 x 480 YUYV
// V4L2 device can first be had by a program, that is, when VIDIOC_DQBUF hands
// it over. Streams the device with four mmap buffers, as a plain capture
// program does, and prints, like frame_stamp_probe, a line
//   shown <nanoseconds> <counter>
// for each frame whose virtual camera's stamp (frame_stamp.h) it reads, the
// time being CLOCK_MONOTONIC just after the dequeue; it ends with
//   reads <n> torn <n> unreadable <n> late 0 period_ns 0
// Usage: dequeue_stamp_probe <device node> <seconds>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/bench/frame_stamp.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr unsigned kBuffers = 4;

int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int Control(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

class Device {
 public:
  explicit Device(const char* node) : fd_(open(node, O_RDWR | O_NONBLOCK)) {}
  ~Device() {
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Control(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Mapping& mapping : mappings_) munmap(mapping.start, mapping.length);
    if (fd_ >= 0) close(fd_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The format set, the buffers mapped and queued and the stream on; the
  // failing step's name otherwise.
  const char* Start() {
    if (fd_ < 0) return "open";
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kWidth;
    format.fmt.pix.height = kHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (Control(fd_, VIDIOC_S_FMT, &format) < 0) return "VIDIOC_S_FMT";
    if (format.fmt.pix.width != kWidth || format.fmt.pix.height != kHeight ||
        format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV || format.fmt.pix.bytesperline < 2 * kWidth)
      return "640x480 YUYV";
    stride_ = format.fmt.pix.bytesperline;
    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Control(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return "VIDIOC_REQBUFS";
    for (unsigned index = 0; index < request.count; ++index) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = index;
      if (Control(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return "VIDIOC_QUERYBUF";
      void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
      if (start == MAP_FAILED) return "mmap";
      mappings_.push_back({start, buffer.length});
      if (Control(fd_, VIDIOC_QBUF, &buffer) < 0) return "VIDIOC_QBUF";
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Control(fd_, VIDIOC_STREAMON, &type) < 0) return "VIDIOC_STREAMON";
    streaming_ = true;
    return nullptr;
  }

  // Waits up to timeout_ms for a frame; calls use(data, bytes used, stride)
  // on it and gives the buffer back. False when none came or the device failed.
  template <typename Use>
  bool Next(int timeout_ms, Use use) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (Control(fd_, VIDIOC_DQBUF, &buffer) < 0) return errno == EAGAIN;
    if (buffer.index < mappings_.size()) {
      use(static_cast<const uint8_t*>(mappings_[buffer.index].start),
          std::min<std::size_t>(buffer.bytesused, mappings_[buffer.index].length), stride_);
    }
    return Control(fd_, VIDIOC_QBUF, &buffer) == 0;
  }

 private:
  struct Mapping {
    void* start;
    std::size_t length;
  };
  int fd_;
  bool streaming_ = false;
  std::size_t stride_ = 0;
  std::vector<Mapping> mappings_;
};

// The stamp's rows of a YUYV frame as the grey 32-bit pixels frame_stamp
// reads: its cells are black or white and the rows above grey, so the luma
// alone tells them apart. Unreadable (false) when the frame is short.
bool StampPixels(const uint8_t* frame, std::size_t used, std::size_t stride, std::vector<uint8_t>& pixels) {
  if (used < stride * kHeight) return false;
  pixels.resize(static_cast<std::size_t>(frame_stamp::kWidth) * frame_stamp::kRows * 4);
  for (int row = 0; row < frame_stamp::kRows; ++row) {
    const uint8_t* source = frame + (frame_stamp::kTop + row) * stride;
    uint8_t* target = pixels.data() + static_cast<std::size_t>(row) * frame_stamp::kWidth * 4;
    for (int x = 0; x < frame_stamp::kWidth; ++x) {
      const uint8_t luma = source[2 * x];
      target[4 * x] = target[4 * x + 1] = target[4 * x + 2] = luma;
      target[4 * x + 3] = 0;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <device node> <seconds>\n", argv[0]);
    return 2;
  }
  const int64_t duration = static_cast<int64_t>(std::atof(argv[2]) * 1e9);
  if (duration <= 0) {
    std::fprintf(stderr, "%s: the time must be positive\n", argv[0]);
    return 2;
  }
  Device device(argv[1]);
  if (const char* failed = device.Start()) {
    std::fprintf(stderr, "%s: %s on %s failed: %s\n", argv[0], failed, argv[1], std::strerror(errno));
    return 1;
  }
  long reads = 0, torn = 0, unreadable = 0;
  std::vector<uint8_t> pixels;
  const int64_t end = Now() + duration;
  while (Now() < end) {
    const bool streaming = device.Next(2000, [&](const uint8_t* frame, std::size_t used, std::size_t stride) {
      const int64_t dequeued = Now();
      reads++;
      if (!StampPixels(frame, used, stride, pixels)) {
        unreadable++;
        return;
      }
      const frame_stamp::Reading reading = frame_stamp::Read(pixels.data(), frame_stamp::kWidth * 4);
      if (reading.verdict == frame_stamp::Verdict::kTorn) torn++;
      if (reading.verdict == frame_stamp::Verdict::kUnreadable) unreadable++;
      if (reading.verdict == frame_stamp::Verdict::kRead)
        std::printf("shown %lld %u\n", static_cast<long long>(dequeued), reading.value);
    });
    if (!streaming) {
      std::fprintf(stderr, "%s: no frame from %s: %s\n", argv[0], argv[1], std::strerror(errno));
      return 1;
    }
  }
  std::printf("reads %ld torn %ld unreadable %ld late 0 period_ns 0\n", reads, torn, unreadable);
  return 0;
}
