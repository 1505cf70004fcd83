/*
 * Checks the USB/IP message functions against headers laid out word by word, without a socket or a
 * device. Header builds the input for the parser and WordAt picks fields out of encoded replies;
 * both do their own byte shifting, so the byte order is checked independently of the helpers the
 * code under test uses.
 */
#include "tests/uvc/usbip_messages.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Words go in from byte 0, high byte first, and the rest stays 0. At most 12 words fit into the 48
// bytes.
std::array<uint8_t, usbip::kHeaderSize> Header(std::initializer_list<uint32_t> words) {
  std::array<uint8_t, usbip::kHeaderSize> header{};
  std::size_t at = 0;
  for (uint32_t word : words) {
    for (int shift = 24; shift >= 0; shift -= 8) header[at++] = static_cast<uint8_t>(word >> shift);
  }
  return header;
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, std::size_t at) {
  // Each byte is widened before its shift: as a plain int, a high byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

TEST(usbip_messages, submit_header_is_read_big_endian_and_its_setup_packet_as_it_came) {
  // Ten words fill bytes 0 to 39, just up to the setup packet at 40. The length 64 is at byte 24
  // and the packet count at 32.
  auto header = Header({1, 0x01020304, 0x00010002, 1, 0, 0x200, 64, 0, 0, 0});
  const std::array<uint8_t, 8> setup = {0x80, 6, 0, 1, 0, 0, 64, 0};
  std::copy(setup.begin(), setup.end(), header.begin() + 40);
  const auto command = usbip::ParseCommand(header);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->command, usbip::kCmdSubmit);
  EXPECT_EQ(command->seqnum, 0x01020304u);
  EXPECT_EQ(command->devid, 0x00010002u);
  EXPECT_EQ(command->direction, usbip::kDirectionIn);
  EXPECT_EQ(command->endpoint, 0u);
  EXPECT_EQ(command->transfer_flags, 0x200u);
  EXPECT_EQ(command->transfer_length, 64);
  EXPECT_EQ(command->packet_count, 0);
  EXPECT_EQ(command->setup, setup);
}

TEST(usbip_messages, unlink_header_names_the_request_to_cancel) {
  const auto command = usbip::ParseCommand(Header({2, 9, 0, 0, 0, 7}));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->command, usbip::kCmdUnlink);
  EXPECT_EQ(command->seqnum, 9u);
  EXPECT_EQ(command->unlink_seqnum, 7u);
}

TEST(usbip_messages, replies_and_unknown_commands_are_not_commands) {
  // 0x80000001 differs from CMD_SUBMIT in its top bit alone, so the parser has to compare the
  // whole word.
  for (uint32_t code : {0u, usbip::kRetSubmit, usbip::kRetUnlink, 5u, 0x80000001u}) {
    EXPECT_FALSE(usbip::ParseCommand(Header({code, 1}))) << code;
  }
}

TEST(usbip_messages, only_out_requests_carry_data) {
  struct Case {
    uint32_t direction;
    int32_t length;
    std::size_t data;
  };
  // An IN request's 16384 is only the room for its answer, so nothing follows the header.
  for (const Case& c : {Case{usbip::kDirectionOut, 26, 26}, Case{usbip::kDirectionIn, 16384, 0},
                        Case{usbip::kDirectionOut, 0, 0}, Case{usbip::kDirectionOut, -5, 0}}) {
    usbip::Command submit;
    submit.direction = c.direction;
    submit.transfer_length = c.length;
    EXPECT_EQ(usbip::OutDataSize(submit), c.data) << c.direction << " " << c.length;
  }
}

TEST(usbip_messages, ret_submit_of_an_in_request_carries_its_data_after_the_header) {
  usbip::Command submit;
  // Four different bytes would show a swapped order. The device id, direction and endpoint are
  // non-zero so that the zeros expected below prove they are not copied.
  submit.seqnum = 0x0A0B0C0D;
  submit.devid = 0x10002;
  submit.direction = usbip::kDirectionIn;
  submit.endpoint = 1;
  const std::vector<uint8_t> data = {1, 2, 3};
  const std::vector<uint8_t> reply = usbip::EncodeRetSubmit(submit, usbip::kStatusOk, data);
  ASSERT_EQ(reply.size(), usbip::kHeaderSize + 3);
  EXPECT_EQ(WordAt(reply, 0), usbip::kRetSubmit);
  EXPECT_EQ(WordAt(reply, 4), 0x0A0B0C0Du);
  EXPECT_EQ(WordAt(reply, 8), 0u) << "devid";
  EXPECT_EQ(WordAt(reply, 12), 0u) << "direction";
  EXPECT_EQ(WordAt(reply, 16), 0u) << "endpoint";
  EXPECT_EQ(WordAt(reply, 20), 0u) << "status";
  EXPECT_EQ(WordAt(reply, 24), 3u) << "actual length";
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + usbip::kHeaderSize, reply.end()), data);
}

TEST(usbip_messages, ret_submit_of_a_stall_or_an_out_request_carries_no_data) {
  usbip::Command submit;
  submit.seqnum = 5;
  submit.direction = usbip::kDirectionIn;
  const std::vector<uint8_t> data = {1, 2, 3};
  // Data is passed along with the stall to show that it is dropped.
  const std::vector<uint8_t> stalled = usbip::EncodeRetSubmit(submit, usbip::kStatusStall, data);
  ASSERT_EQ(stalled.size(), usbip::kHeaderSize);
  // A negative status travels as two's complement: 2^32 - 32 is 0xFFFFFFE0.
  EXPECT_EQ(WordAt(stalled, 20), 0xFFFFFFE0u) << "-32";
  EXPECT_EQ(WordAt(stalled, 24), 0u);

  submit.direction = usbip::kDirectionOut;
  const std::vector<uint8_t> written = usbip::EncodeRetSubmit(submit, usbip::kStatusOk, {}, 26);
  ASSERT_EQ(written.size(), usbip::kHeaderSize);
  EXPECT_EQ(WordAt(written, 24), 26u) << "an OUT request's actual length is what it wrote";
}

TEST(usbip_messages, ret_unlink_answers_the_unlink_request_with_its_status) {
  usbip::Command unlink;
  // The two numbers differ so that the check can tell them apart: the reply must carry 12, the
  // unlink's own, and not its target's 11.
  unlink.seqnum = 12;
  unlink.unlink_seqnum = 11;
  const std::vector<uint8_t> reply = usbip::EncodeRetUnlink(unlink, usbip::kStatusUnlinked);
  ASSERT_EQ(reply.size(), usbip::kHeaderSize);
  EXPECT_EQ(WordAt(reply, 0), usbip::kRetUnlink);
  EXPECT_EQ(WordAt(reply, 4), 12u);
  EXPECT_EQ(WordAt(reply, 20), 0xFFFFFF98u) << "-104";
}

}  // namespace
