/*
 * Converts between USB/IP messages and Command values, keeping no state and doing no I/O. A
 * receiver parses the 48-byte header, asks OutDataSize how many bytes to read after it, and later
 * hands the same Command to an encoder, which takes the sequence number from it.
 */
#include "tests/uvc/usbip_messages.h"

#include <algorithm>

#include "tests/uvc/byte_order.h"

namespace usbip {

std::optional<Command> ParseCommand(std::span<const uint8_t, kHeaderSize> header) {
  const uint8_t* bytes = header.data();
  Command command;
  command.command = GetBig32(bytes);
  command.seqnum = GetBig32(bytes + 4);
  command.devid = GetBig32(bytes + 8);
  command.direction = GetBig32(bytes + 12);
  command.endpoint = GetBig32(bytes + 16);
  // The word at byte 20 holds the flags of a submit but the target of an unlink, so the command
  // has to be known first. Fields of the other kind keep their zeros.
  if (command.command == kCmdSubmit) {
    command.transfer_flags = GetBig32(bytes + 20);
    command.transfer_length = static_cast<int32_t>(GetBig32(bytes + 24));
    command.packet_count = static_cast<int32_t>(GetBig32(bytes + 32));
    std::copy_n(bytes + 40, 8, command.setup.begin());
    return command;
  }
  if (command.command == kCmdUnlink) {
    command.unlink_seqnum = GetBig32(bytes + 20);
    return command;
  }
  return std::nullopt;
}

std::size_t OutDataSize(const Command& submit) {
  // A negative length must be caught before the cast, which would turn -5 into a huge size.
  if (submit.direction != kDirectionOut || submit.transfer_length <= 0) return 0;
  return static_cast<std::size_t>(submit.transfer_length);
}

namespace {

// A reply's header, with room for `data_size` bytes after it. Its devid,
// direction and endpoint are 0: the host matches it by its sequence number.
std::vector<uint8_t> Reply(uint32_t command, uint32_t seqnum, std::size_t data_size = 0) {
  std::vector<uint8_t> out(kHeaderSize + data_size, 0);
  PutBig32(out.data(), command);
  PutBig32(out.data() + 4, seqnum);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeRetSubmit(const Command& submit, int32_t status, std::span<const uint8_t> in_data,
                                     uint32_t out_length) {
  // Three bytes of IN data give a 51-byte message with actual length 3. A stall gives 48 bytes and
  // 0, whatever in_data holds, and a successful OUT request gives 48 bytes and out_length.
  const bool in = submit.direction == kDirectionIn && status == kStatusOk;
  std::vector<uint8_t> out = Reply(kRetSubmit, submit.seqnum, in ? in_data.size() : 0);
  const uint32_t actual = in ? static_cast<uint32_t>(in_data.size()) : (status == kStatusOk ? out_length : 0);
  PutBig32(out.data() + 20, static_cast<uint32_t>(status));
  PutBig32(out.data() + 24, actual);
  if (in) std::copy(in_data.begin(), in_data.end(), out.begin() + kHeaderSize);
  return out;
}

std::vector<uint8_t> EncodeRetUnlink(const Command& unlink, int32_t status) {
  std::vector<uint8_t> out = Reply(kRetUnlink, unlink.seqnum);
  PutBig32(out.data() + 20, static_cast<uint32_t>(status));
  return out;
}

}  // namespace usbip
