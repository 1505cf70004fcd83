/*
 * Runs the camera as one loop on one thread: it waits for a command, the stop descriptor or the
 * moment the next frame is due, then reads a waiting command whole and sends what can be sent.
 * Control requests are answered as they are read, while bulk requests for the streaming endpoint
 * join a queue that Stream empties in order. The queue, the number of the current stream, the
 * payload splitter and the due time carry over from turn to turn. PollTimeoutMs must therefore
 * judge by the same conditions as Stream, or the loop would spin or sleep past a frame.
 */
#include "tests/uvc/usbip_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/uvc/usb_descriptors.h"

namespace {

// More than any request of the camera's: the host's bulk requests are 16 KiB,
// its control requests a few hundred bytes.
constexpr int32_t kLargestTransfer = 1 << 20;
// More bulk requests than the driver keeps in flight (five); beyond these a
// request is refused rather than kept without bound.
constexpr std::size_t kMostKeptRequests = 64;

// Blocks until `size` bytes are in, since a stream socket may hand over a message in pieces. The
// end of the connection and a read error both give false; a size of 0 gives true without reading,
// which a request without out data relies on.
bool ReadExact(int fd, uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

// `camera` is kept by reference and must outlive the device.
UsbipDevice::UsbipDevice(UniqueFd connection, const CameraKind& camera, HandoverLog handovers)
    : connection_(std::move(connection)),
      camera_(camera),
      controls_(camera),
      handovers_(std::move(handovers)) {}

std::string UsbipDevice::Run(int stop_fd) {
  std::string why = Serve(stop_fd);
  // Closes a streaming span still open, so that SecondsStreamed() counts it too.
  NoteStreaming(false);
  connection_.Reset();  // the camera is unplugged
  return why;
}

std::string UsbipDevice::Serve(int stop_fd) {
  std::string why;
  for (;;) {
    pollfd watched[2] = {{connection_.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(watched, 2, PollTimeoutMs()) < 0 && errno != EINTR)
      return std::string("poll: ") + strerror(errno);
    // Looked at before the connection, so a stop wins over a command that is waiting.
    if (watched[1].revents != 0) return "stopped";
    // Any event counts, a hang-up included: the read then finds the end of the connection and
    // gives the reason.
    if (watched[0].revents != 0 && !ReadCommand(why)) return why;
    // Runs on every turn, because a command may have started a stream or added a request, and a
    // timeout means a frame is due.
    if (!Stream()) return "the host closed the connection";
  }
}

bool UsbipDevice::ReadCommand(std::string& why) {
  uint8_t header[usbip::kHeaderSize];
  if (!ReadExact(connection_.get(), header, sizeof header)) {
    why = "the host closed the connection";
    return false;
  }
  std::optional<usbip::Command> command =
      usbip::ParseCommand(std::span<const uint8_t, usbip::kHeaderSize>(header));
  if (!command) {
    // The command is a big-endian 32-bit number, so byte 3 is its low byte: command 7 is reported
    // as 7.
    why = "unknown USB/IP command " + std::to_string(header[3]);
    return false;
  }
  if (command->command == usbip::kCmdUnlink) {
    if (!Unlink(*command)) why = "the host closed the connection";
    return why.empty();
  }
  return Submit(*command, why);
}

bool UsbipDevice::Submit(const usbip::Command& submit, std::string& why) {
  // Checked before anything uses the length: a negative one cast to size_t below would become a
  // huge size.
  if (submit.transfer_length < 0 || submit.transfer_length > kLargestTransfer) {
    why = "a request of " + std::to_string(submit.transfer_length) + " bytes";
    return false;
  }
  if (submit.packet_count != 0 && submit.packet_count != -1) {
    why = "an isochronous request, for a camera without isochronous endpoints";
    return false;
  }
  // The out data is taken off the connection even when the request ends in a stall; left there,
  // its bytes would be read as the next header.
  std::vector<uint8_t> out_data(usbip::OutDataSize(submit));
  if (!ReadExact(connection_.get(), out_data.data(), out_data.size())) {
    why = "the host closed the connection";
    return false;
  }
  const auto closed = [&why](bool sent) {
    if (!sent) why = "the host closed the connection";
    return sent;
  };
  if (submit.endpoint == 0) {
    const SetupPacket setup = ParseSetup(submit.setup);
    ControlReply reply = controls_.Handle(setup, out_data);
    if (reply.stall) return closed(Send(usbip::EncodeRetSubmit(submit, usbip::kStatusStall, {})));
    // The host gets no more than it asked for: an 18-byte reply to a request for 8 bytes goes out
    // as its first 8.
    if (reply.data.size() > static_cast<std::size_t>(submit.transfer_length)) {
      reply.data.resize(static_cast<std::size_t>(submit.transfer_length));
    }
    return closed(Send(usbip::EncodeRetSubmit(submit, usbip::kStatusOk, reply.data,
                                              static_cast<uint32_t>(out_data.size()))));
  }
  // USB/IP carries direction and endpoint number apart, so the direction bit is masked off the
  // address: 0x81 gives 1.
  const bool streaming_endpoint =
      submit.direction == usbip::kDirectionIn && submit.endpoint == (descriptors::kStreamingEndpoint & 0x0F);
  // A request too short for the header would get an empty payload and move the frame no further,
  // so it is stalled. These stalls leave the connection open, unlike the refusals above.
  if (!streaming_endpoint || submit.transfer_length < static_cast<int32_t>(kPayloadHeaderSize) ||
      bulk_requests_.size() >= kMostKeptRequests) {
    return closed(Send(usbip::EncodeRetSubmit(submit, usbip::kStatusStall, {})));
  }
  bulk_requests_.push_back(submit);
  return true;
}

// With one thread, a request is either in the queue or has had its reply sent before this one, so
// the host never sees an answer after the cancellation.
bool UsbipDevice::Unlink(const usbip::Command& unlink) {
  // A request still kept is cancelled and never answered; one already
  // answered is past cancelling.
  const auto kept =
      std::find_if(bulk_requests_.begin(), bulk_requests_.end(),
                   [&unlink](const auto& request) { return request.seqnum == unlink.unlink_seqnum; });
  int32_t status = usbip::kStatusOk;
  if (kept != bulk_requests_.end()) {
    bulk_requests_.erase(kept);
    status = usbip::kStatusUnlinked;
  }
  return Send(usbip::EncodeRetUnlink(unlink, status));
}

// Goes on after a partial write, as half a message would put the host out of step. A closed
// connection shows as a failed write only while SIGPIPE is ignored, which main sees to.
bool UsbipDevice::Send(const std::vector<uint8_t>& message) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t wrote = write(connection_.get(), message.data() + sent, message.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Acts on changes alone, so it can be called each turn: on at 2 s and off at 5 s adds 3 s, however
// many calls come between.
void UsbipDevice::NoteStreaming(bool streaming) {
  const Clock::time_point now = Clock::now();
  if (streaming && !streaming_) stream_started_ = now;
  if (!streaming && streaming_) streamed_ += now - stream_started_;
  streaming_ = streaming;
}

// False only when a reply could not be sent; no stream, no request or no frame due yet are all
// true.
bool UsbipDevice::Stream() {
  NoteStreaming(controls_.Streaming());
  if (!controls_.Streaming()) return true;
  if (controls_.StreamsStarted() != stream_) {
    // A new commit: its frame size, frames afresh.
    stream_ = controls_.StreamsStarted();
    const FrameSize& frame = controls_.Negotiation().CommittedFrame();
    source_ = std::make_unique<FrameSource>(camera_.format, frame.width, frame.height);
    // Drops what is left of a frame from the stream before; a fresh splitter is Done(), so the
    // loop below begins a new frame. The frame counter and the frame id run on.
    payloads_ = PayloadSplitter();
    frame_due_ = Clock::now();
  }
  while (!bulk_requests_.empty()) {
    if (payloads_.Done()) {
      const Clock::time_point now = Clock::now();
      if (now < frame_due_) return true;
      fid_ = !fid_;
      payloads_.Start(source_->Frame(frame_number_++), fid_);
      frame_begun_ = false;
      // The next frame one interval on; a camera that fell behind drops, it never catches up.
      const auto interval =
          std::chrono::nanoseconds(uint64_t{controls_.Negotiation().Committed().frame_interval} * 100);
      // Counted from the due time, not from now, so small delays do not add up: due at 100 ms,
      // begun at 101, the next is due at 133. Begun at 150, the next is due at 150.
      frame_due_ = std::max(frame_due_ + std::chrono::duration_cast<Clock::duration>(interval), now);
    }
    const usbip::Command request = bulk_requests_.front();
    bulk_requests_.pop_front();
    const std::vector<uint8_t> payload =
        payloads_.Next(static_cast<std::size_t>(request.transfer_length),
                       controls_.Negotiation().Committed().max_payload_bytes);
    // The time is taken just before the frame's first payload goes out and
    // written after, so that the log does not hold the frame back.
    const int64_t leaving = frame_begun_ ? 0 : HandoverLog::Now();
    if (!Send(usbip::EncodeRetSubmit(request, usbip::kStatusOk, payload))) return false;
    // The counter moved on when the frame was started, hence the 1 taken off.
    if (!frame_begun_) handovers_.Note(frame_number_ - 1, leaving);
    frame_begun_ = true;
    // Counts whole frames: one cut short by a new commit is left out.
    if (payloads_.Done()) ++frames_sent_;
  }
  return true;
}

int UsbipDevice::PollTimeoutMs() const {
  // Nothing can be sent until a command arrives, so the wait has no limit.
  if (!controls_.Streaming() || bulk_requests_.empty()) return -1;
  if (!payloads_.Done()) return 0;
  // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the frame is due. A due time
  // already past comes out negative and is raised to 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(frame_due_ - Clock::now());
  return static_cast<int>(std::max<int64_t>(wait.count(), 0));
}
