/*
 * Drives a camera over a socket pair by writing raw USB/IP messages and reading the replies, while
 * UsbipDevice::Run serves the other end on a second thread. The helpers build the big-endian
 * headers and remember each request's direction, which the reader needs to know whether data
 * follows a reply. Most checks rest on the order of replies on the one connection, so a request
 * wrongly answered shows up as an unexpected sequence number, without waiting for a silence. The
 * hand-over log goes to a temporary file that tests read while the camera runs.
 */
#include "tests/uvc/usbip_device.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/uvc/byte_order.h"
#include "tests/uvc/usb_descriptors.h"

namespace {

// A reply's header fields in host byte order; `data` is filled for a submitted IN request alone.
struct Reply {
  uint32_t command = 0;
  uint32_t seqnum = 0;
  int32_t status = 0;
  uint32_t actual_length = 0;
  std::vector<uint8_t> data;
};

// The test plays the kernel's side of the connection; the camera runs on a
// thread of its own until the test stops it or closes the connection.
class UsbipDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    int ends[2], stop[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(pipe(stop), 0);
    // The test keeps one end; the other goes to the device, which closes it when Run ends, and
    // that is what Closed() looks for.
    host_.Reset(ends[1]);
    stop_read_.Reset(stop[0]);
    stop_write_.Reset(stop[1]);
    char log_name[] = "/tmp/uvc-handovers-XXXXXX";
    UniqueFd log_file(mkstemp(log_name));
    ASSERT_TRUE(log_file.valid());
    handover_log_ = log_name;
    std::string why;
    HandoverLog handovers(handover_log_, why);
    ASSERT_EQ(why, "");
    device_ = std::make_unique<UsbipDevice>(UniqueFd(ends[0]), *FindCameraKind("yuyv"), std::move(handovers));
    // Started last, as the thread uses the device and the stop pipe from its first step.
    runner_ = std::thread([this] { device_->Run(stop_read_.get()); });
  }

  void TearDown() override {
    // One byte makes the stop descriptor readable, which ends Run. It also works when the camera
    // has already ended, as the fixture holds the pipe's read end open.
    ASSERT_EQ(write(stop_write_.get(), "x", 1), 1);
    // Joined before the members go: the thread uses them, and destroying a thread not yet joined
    // would end the program.
    runner_.join();
    unlink(handover_log_.c_str());
  }

  // The hand-over log's lines, each split into its counter and time.
  std::vector<std::pair<uint64_t, int64_t>> Handovers() const {
    std::ifstream log(handover_log_);
    std::vector<std::pair<uint64_t, int64_t>> lines;
    for (std::string line; std::getline(log, line);) {
      std::istringstream fields(line);
      std::pair<uint64_t, int64_t> parsed;
      std::string rest;
      // The second read must fail: a line with a third field, such as "0 123 x", is reported and
      // left out.
      if (!(fields >> parsed.first >> parsed.second) || fields >> rest) {
        ADD_FAILURE() << "a line not of a counter and a time: " << line;
        continue;
      }
      lines.push_back(parsed);
    }
    return lines;
  }

  // Sends one CMD_SUBMIT: a header with its numbers big-endian, the 8 setup bytes from offset 40,
  // then the out data. Fields not set here stay zero.
  void Submit(uint32_t seqnum, uint32_t endpoint, uint32_t direction, int32_t length,
              std::array<uint8_t, 8> setup = {}, const std::vector<uint8_t>& out = {}, int32_t packets = 0) {
    std::vector<uint8_t> message(usbip::kHeaderSize, 0);
    PutBig32(&message[0], usbip::kCmdSubmit);
    PutBig32(&message[4], seqnum);
    PutBig32(&message[8], 0x10002);
    PutBig32(&message[12], direction);
    PutBig32(&message[16], endpoint);
    PutBig32(&message[24], static_cast<uint32_t>(length));
    PutBig32(&message[32], static_cast<uint32_t>(packets));
    std::copy(setup.begin(), setup.end(), message.begin() + 40);
    message.insert(message.end(), out.begin(), out.end());
    // Noted before the message goes out, so that Read() can look it up when the reply comes.
    directions_[seqnum] = direction;
    Write(message);
  }

  // Takes direction and length from the setup packet, so the two cannot disagree: the top bit of
  // byte 0 means IN, and bytes 6 and 7 are the length, low byte first, {64, 0} being 64. For an
  // OUT request `out` must have that length, or the camera would wait for more or read the rest as
  // a header.
  void Control(uint32_t seqnum, std::array<uint8_t, 8> setup, const std::vector<uint8_t>& out = {}) {
    const bool in = (setup[0] & 0x80) != 0;
    const int32_t length = GetLittle16(&setup[6]);
    Submit(seqnum, 0, in ? usbip::kDirectionIn : usbip::kDirectionOut, length, setup, out);
  }

  // The unlink has a sequence number of its own, which its reply carries; `target` names the
  // request to cancel.
  void Unlink(uint32_t seqnum, uint32_t target) {
    std::vector<uint8_t> message(usbip::kHeaderSize, 0);
    PutBig32(&message[0], usbip::kCmdUnlink);
    PutBig32(&message[4], seqnum);
    PutBig32(&message[20], target);
    Write(message);
  }

  void Write(const std::vector<uint8_t>& message) {
    ASSERT_EQ(write(host_.get(), message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }

  // Reads exactly `size` bytes, waiting at most 5 s for each piece; false on
  // the end of the connection or the time being up.
  bool ReadExact(uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      pollfd readable{host_.get(), POLLIN, 0};
      if (poll(&readable, 1, 5000) != 1) return false;
      const ssize_t got = read(host_.get(), bytes, size);
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // Reads the next reply, whichever request it answers; callers check the sequence number. On a
  // timeout it records a failure and gives back what it has, so the test goes on to its own
  // checks.
  Reply Read() {
    uint8_t header[usbip::kHeaderSize];
    Reply reply;
    if (!ReadExact(header, sizeof header)) {
      ADD_FAILURE() << "no reply";
      return reply;
    }
    reply.command = GetBig32(header);
    reply.seqnum = GetBig32(header + 4);
    reply.status = static_cast<int32_t>(GetBig32(header + 20));
    reply.actual_length = GetBig32(header + 24);
    // An OUT request's reply also has an actual length, the bytes the camera took, but no data
    // after it; reading that many would swallow the next reply.
    if (reply.command == usbip::kRetSubmit && directions_[reply.seqnum] == usbip::kDirectionIn) {
      reply.data.resize(reply.actual_length);
      if (!ReadExact(reply.data.data(), reply.data.size())) ADD_FAILURE() << "no data";
    }
    return reply;
  }

  // Whether the camera ended the connection: the next read sees its end.
  bool Closed() {
    uint8_t byte;
    pollfd readable{host_.get(), POLLIN, 0};
    // A read of 0 bytes is the end of the connection; a reply instead would give 1 byte and so
    // false.
    return poll(&readable, 1, 5000) == 1 && read(host_.get(), &byte, 1) == 0;
  }

  // Setup bytes for a class request to the streaming interface. The request's top bit tells a read
  // (0xA1) from a write (0x21), the selector sits in the high byte of the value, and the length is
  // the 26 bytes of a stream control.
  static std::array<uint8_t, 8> StreamingControl(uint8_t request, uint8_t selector) {
    const uint8_t type = request & 0x80 ? 0xA1 : 0x21;
    return {type, request, 0, selector, descriptors::kStreamingInterface, 0, kStreamControlSize, 0};
  }

  // Commits format 1, frame 1 at 333333 units of 100 ns, about 30 fps, and takes the reply off the
  // connection, so the camera has handled the commit when this returns.
  void CommitFastest640x480(uint32_t seqnum) {
    StreamControl control;
    control.format_index = 1;
    control.frame_index = 1;
    control.frame_interval = 333333;
    Control(seqnum, StreamingControl(0x01, 2), EncodeStreamControl(control));
    const Reply committed = Read();
    EXPECT_EQ(committed.seqnum, seqnum);
    EXPECT_EQ(committed.status, 0);
  }

  UniqueFd host_, stop_read_, stop_write_;
  std::string handover_log_;
  std::unique_ptr<UsbipDevice> device_;
  std::thread runner_;
  // Direction of each request by its sequence number, as a reply is not asked to tell it.
  std::map<uint32_t, uint32_t> directions_;
};
using usbip_device = UsbipDeviceTest;

TEST_F(usbip_device, control_requests_are_answered_with_their_data_or_a_stall) {
  // Asks for up to 64 bytes of the device descriptor (type 1); the reply is the 18 it has.
  Control(1, {0x80, 6, 0, 1, 0, 0, 64, 0});
  const Reply device = Read();
  EXPECT_EQ(device.command, usbip::kRetSubmit);
  EXPECT_EQ(device.seqnum, 1u);
  EXPECT_EQ(device.status, 0);
  EXPECT_EQ(device.data, descriptors::DeviceDescriptor(*FindCameraKind("yuyv")));

  // Proposes frame 2 and leaves the rest zero for the camera to fill in.
  Control(2, StreamingControl(0x01, 1), EncodeStreamControl(StreamControl{.frame_index = 2}));
  const Reply probed = Read();
  EXPECT_EQ(probed.seqnum, 2u);
  EXPECT_EQ(probed.status, 0);
  EXPECT_EQ(probed.actual_length, kStreamControlSize);

  // Reads the probe back, which shows that the proposal was kept from one request to the next.
  Control(3, StreamingControl(0x81, 1));
  const Reply current = Read();
  const auto control = DecodeStreamControl(current.data);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->frame_index, 2);

  Control(4, {0x80, 6, 0, 6, 0, 0, 10, 0});  // device qualifier
  const Reply stalled = Read();
  EXPECT_EQ(stalled.seqnum, 4u);
  EXPECT_EQ(stalled.status, usbip::kStatusStall);
  EXPECT_TRUE(stalled.data.empty());

  Submit(5, 2, usbip::kDirectionIn, 512);  // an endpoint the camera lacks
  EXPECT_EQ(Read().status, usbip::kStatusStall);
}

TEST_F(usbip_device, a_committed_stream_answers_each_bulk_request_with_one_payload_of_the_frame) {
  CommitFastest640x480(1);
  // 37 full payloads carry 606,134 bytes, and the last one the 8,266 left over.
  constexpr uint32_t kRequests = 38;  // 614,400 bytes in payloads of 16,382
  // All are queued before a reply is read, which stays below the 64 requests the camera keeps.
  for (uint32_t i = 0; i < kRequests; ++i) Submit(100 + i, 1, usbip::kDirectionIn, 16384);
  std::size_t frame_bytes = 0;
  for (uint32_t i = 0; i < kRequests; ++i) {
    const Reply payload = Read();
    ASSERT_EQ(payload.seqnum, 100 + i) << "answered in the order asked";
    ASSERT_EQ(payload.status, 0);
    ASSERT_GE(payload.data.size(), 2u);
    EXPECT_EQ(payload.data[0], 2);
    // The id starts at 0 and flips before each frame, so the first frame carries 1.
    EXPECT_EQ(payload.data[1] & 0x01, 1) << "the first frame's id";
    EXPECT_EQ((payload.data[1] & 0x02) != 0, i == kRequests - 1) << "end of frame on the last payload only";
    frame_bytes += payload.data.size() - 2;
  }
  EXPECT_EQ(frame_bytes, 640u * 480 * 2);
  // The first frame is used up, so this request waits in the camera until the second is due.
  Submit(200, 1, usbip::kDirectionIn, 16384);
  const Reply next = Read();
  ASSERT_GE(next.data.size(), 2u);
  EXPECT_EQ(next.data[1] & 0x01, 0) << "the next frame's id";
}

// A frame's line is written as its first payload goes out, with the time it
// left: after the commit, no later than the host got the payload, and well
// before the next frame's (an interval apart, less the first frame's longer
// drawing, which a sanitizer build slows).
TEST_F(usbip_device, each_frame_is_logged_once_with_its_counter_as_its_first_payload_goes_out) {
  const int64_t committed = HandoverLog::Now();
  CommitFastest640x480(1);
  // The commit alone starts no frame: one begins when a bulk request is there to carry it.
  EXPECT_TRUE(Handovers().empty()) << "a frame logged before any was asked for";
  constexpr uint32_t kRequestsAFrame = 38;
  std::vector<int64_t> first_payload_read;
  for (uint32_t i = 0; i < 2 * kRequestsAFrame; ++i) {
    // One request at a time, so that the time noted below is close to when the payload arrived.
    Submit(100 + i, 1, usbip::kDirectionIn, 16384);
    const Reply payload = Read();
    ASSERT_EQ(payload.status, 0);
    if (i % kRequestsAFrame == 0) first_payload_read.push_back(HandoverLog::Now());
  }
  // Both lines are in the file by now: the camera writes a frame's line before it serves the next
  // payload, and 37 more payloads followed each first one.
  const auto lines = Handovers();
  ASSERT_EQ(lines.size(), 2u) << "a line for each frame begun, and one only";
  EXPECT_EQ(lines[0].first, 0u);
  EXPECT_EQ(lines[1].first, 1u);
  EXPECT_GE(lines[0].second, committed);
  EXPECT_LE(lines[0].second, first_payload_read[0]);
  EXPECT_LE(lines[1].second, first_payload_read[1]);
  // Half of the 33,333,300 ns interval, 16.7 ms, leaves room for a slow first frame yet fails when
  // two frames go out back to back.
  EXPECT_GE(lines[1].second - lines[0].second, 33333300 / 2) << "frames an interval apart, at 30 fps";
}

TEST_F(usbip_device, an_unlinked_request_still_kept_is_cancelled_and_never_answered) {
  Submit(10, 1, usbip::kDirectionIn, 16384);  // kept: no stream yet
  Unlink(11, 10);
  const Reply cancelled = Read();
  EXPECT_EQ(cancelled.command, usbip::kRetUnlink);
  EXPECT_EQ(cancelled.seqnum, 11u);
  EXPECT_EQ(cancelled.status, usbip::kStatusUnlinked);

  // An ordinary control request, answered at once, to have a finished sequence number to unlink.
  Control(12, {0x80, 0, 0, 0, 0, 0, 2, 0});
  EXPECT_EQ(Read().seqnum, 12u);
  Unlink(13, 12);  // already answered
  const Reply late = Read();
  EXPECT_EQ(late.command, usbip::kRetUnlink);
  EXPECT_EQ(late.status, 0);

  // With the stream running, request 10 would be answered ahead of 15 if it were still kept, so
  // the next reply tells.
  CommitFastest640x480(14);
  Submit(15, 1, usbip::kDirectionIn, 16384);
  EXPECT_EQ(Read().seqnum, 15u) << "the cancelled request was answered after all";
}

TEST_F(usbip_device, a_stopped_stream_keeps_its_requests) {
  CommitFastest640x480(1);
  Control(2, {0x02, 1, 0, 0, descriptors::kStreamingEndpoint, 0, 0, 0});  // CLEAR_FEATURE(ENDPOINT_HALT)
  EXPECT_EQ(Read().status, 0);
  Submit(3, 1, usbip::kDirectionIn, 16384);
  // The camera tries to stream after each command, so a wrong answer to request 3 would come
  // before this one's.
  Control(4, {0x80, 0, 0, 0, 0, 0, 2, 0});
  EXPECT_EQ(Read().seqnum, 4u) << "a bulk request answered with the stream stopped";
}

// One header the camera must refuse: its command, transfer length and packet count, with `what`
// naming the case in a failure.
struct Refused {
  const char* what;
  uint32_t command;
  int32_t length;
  int32_t packets;
};

class UsbipDeviceRefusal : public UsbipDeviceTest, public testing::WithParamInterface<Refused> {};
using usbip_device_refusal = UsbipDeviceRefusal;

TEST_P(usbip_device_refusal, what_the_camera_cannot_take_ends_the_connection) {
  const Refused& c = GetParam();
  std::vector<uint8_t> message(usbip::kHeaderSize, 0);
  PutBig32(&message[0], c.command);
  PutBig32(&message[4], 1);
  // The streaming endpoint, asked for IN data, so that nothing but the row's own values is out of
  // order.
  PutBig32(&message[16], 1);
  PutBig32(&message[12], usbip::kDirectionIn);
  PutBig32(&message[24], static_cast<uint32_t>(c.length));
  PutBig32(&message[32], static_cast<uint32_t>(c.packets));
  Write(message);
  // Ending the connection is what is asked for here; a stall would arrive as a reply and fail the
  // check.
  EXPECT_TRUE(Closed()) << c.what;
}

// 1 << 21 is twice the largest transfer the camera takes, and 3 packets is neither of the counts,
// 0 and -1, it accepts. The reply command is refused as unknown, just as 7 is.
INSTANTIATE_TEST_SUITE_P(usbip_device, usbip_device_refusal,
                         testing::Values(Refused{"an unknown command", 7, 16, 0},
                                         Refused{"a reply from the host", usbip::kRetSubmit, 16, 0},
                                         Refused{"a negative length", usbip::kCmdSubmit, -1, 0},
                                         Refused{"a length past any request", usbip::kCmdSubmit, 1 << 21, 0},
                                         Refused{"an isochronous request", usbip::kCmdSubmit, 3072, 3}));

}  // namespace
