// The USB/IP messages between the kernel's virtual host controller and the
// device: a 48-byte big-endian header each, CMD_SUBMIT with its OUT data
// after it, RET_SUBMIT with its IN data after it, CMD_UNLINK and RET_UNLINK.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace usbip {

constexpr std::size_t kHeaderSize = 48;
constexpr uint32_t kCmdSubmit = 1;
constexpr uint32_t kCmdUnlink = 2;
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
constexpr uint32_t kDirectionOut = 0;
constexpr uint32_t kDirectionIn = 1;

// Status values of a returned request (negative errno, as the kernel has them).
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusStall = -32;      // EPIPE: the endpoint refused the request
constexpr int32_t kStatusUnlinked = -104;  // ECONNRESET: cancelled before it completed

// A request from the host: CMD_SUBMIT or CMD_UNLINK.
struct Command {
  uint32_t command = 0;
  uint32_t seqnum = 0;
  uint32_t devid = 0;
  uint32_t direction = 0;
  uint32_t endpoint = 0;
  // CMD_SUBMIT
  uint32_t transfer_flags = 0;
  int32_t transfer_length = 0;
  int32_t packet_count = 0;  // isochronous packets; 0 (or -1) for other transfers
  std::array<uint8_t, 8> setup{};
  // CMD_UNLINK
  uint32_t unlink_seqnum = 0;
};

// The header's fields; nothing when the command is neither CMD_SUBMIT nor
// CMD_UNLINK.
std::optional<Command> ParseCommand(std::span<const uint8_t, kHeaderSize> header);

// The bytes of OUT data that follow a CMD_SUBMIT header.
std::size_t OutDataSize(const Command& submit);

// RET_SUBMIT for the request, with its IN data (empty for OUT requests and
// failures).
std::vector<uint8_t> EncodeRetSubmit(const Command& submit, int32_t status, std::span<const uint8_t> in_data,
                                     uint32_t out_length = 0);

// RET_UNLINK for an unlink request.
std::vector<uint8_t> EncodeRetUnlink(const Command& unlink, int32_t status);

}  // namespace usbip
