/*
 * Checks the probe and commit controls in two halves. The first two tests pin the byte layout by
 * encoding a control, comparing it with literal bytes and decoding it again, including input that
 * is too short or too long. The rest build a StreamNegotiation on the "yuyv" camera, hand it
 * proposals and compare the answers. The last one also follows state through SetProbe and Commit,
 * whose order matters there.
 */
#include "tests/uvc/stream_negotiation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(stream_negotiation, control_is_26_bytes_in_the_order_of_uvc_1_0) {
  StreamControl control;
  control.hint = 0x0001;
  control.format_index = 1;
  control.frame_index = 2;
  control.frame_interval = 0x00051615;  // 333333
  control.compression_quality = 0x1234;
  control.max_frame_bytes = 0x00096000;
  control.max_payload_bytes = 0x00004000;
  const std::vector<uint8_t> bytes = EncodeStreamControl(control);
  ASSERT_EQ(bytes.size(), kStreamControlSize);
  // Values are little-endian and unpadded: the interval 0x00051615 sits at bytes 4 to 7 as 15 16
  // 05 00, the quality at 12, the frame size at 18 and the payload size at 22, which ends at 26.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0, 1, 2, 0x15, 0x16, 0x05, 0,    0, 0,    0,    0, 0x34,
                                         0x12, 0, 0, 0, 0,    0x00, 0x60, 0x09, 0, 0x00, 0x40, 0, 0}));
  EXPECT_EQ(DecodeStreamControl(bytes), control);
}

TEST(stream_negotiation, a_short_control_is_refused_and_a_longer_one_read_as_far_as_uvc_1_0_goes) {
  std::vector<uint8_t> bytes = EncodeStreamControl(StreamControl{.frame_index = 1, .frame_interval = 666666});
  EXPECT_FALSE(DecodeStreamControl(std::span(bytes).first(kStreamControlSize - 1)));
  EXPECT_FALSE(DecodeStreamControl({}));
  bytes.resize(34, 0xFF);  // UVC 1.1's fields after
  const auto control = DecodeStreamControl(bytes);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->frame_interval, 666666u);
}

TEST(stream_negotiation, a_proposal_gets_a_frame_and_interval_the_camera_has) {
  // yuyv: frame 1 640 x 480 at 333333, 666666, 1000000; frame 2 320 x 240 at 333333, 666666.
  struct Case {
    uint8_t frame_index;
    uint32_t interval;
    uint8_t want_frame;
    uint32_t want_interval;
  };
  const StreamNegotiation negotiation(*FindCameraKind("yuyv"));
  // An unknown frame (0, 3 or 255) falls back to frame 1, and the interval is then matched within
  // the frame chosen. 500000 lies 166667 from 333333 and 166666 from 666666, so the slower one
  // wins by a single unit.
  for (const Case& c :
       {Case{1, 666666, 1, 666666}, Case{2, 333333, 2, 333333}, Case{1, 1000000, 1, 1000000},
        Case{2, 1000000, 2, 666666}, Case{1, 0, 1, 333333}, Case{0, 666666, 1, 666666}, Case{3, 0, 1, 333333},
        Case{255, 1, 1, 333333}, Case{1, 500000, 1, 666666}, Case{1, 0xFFFFFFFF, 1, 1000000}}) {
    SCOPED_TRACE(testing::Message() << "frame " << int{c.frame_index} << " interval " << c.interval);
    StreamControl proposal;
    proposal.frame_index = c.frame_index;
    proposal.frame_interval = c.interval;
    const StreamControl answer = negotiation.Negotiate(proposal);
    EXPECT_EQ(answer.format_index, 1);
    EXPECT_EQ(answer.frame_index, c.want_frame);
    EXPECT_EQ(answer.frame_interval, c.want_interval);
  }
}

TEST(stream_negotiation, the_camera_fills_in_the_sizes_the_host_leaves_at_zero) {
  const StreamNegotiation negotiation(*FindCameraKind("yuyv"));
  StreamControl proposal;
  proposal.format_index = 1;
  proposal.frame_index = 2;
  const StreamControl answer = negotiation.Negotiate(proposal);
  EXPECT_EQ(answer.max_frame_bytes, 320u * 240 * 2);
  EXPECT_EQ(answer.max_payload_bytes, kMaxPayloadBytes);
  EXPECT_EQ(negotiation.Default().max_frame_bytes, 640u * 480 * 2);
}

TEST(stream_negotiation, minimum_and_maximum_follow_the_probed_frame) {
  StreamNegotiation negotiation(*FindCameraKind("yuyv"));
  StreamControl proposal;
  proposal.frame_index = 2;
  proposal.frame_interval = 666666;
  negotiation.SetProbe(proposal);
  EXPECT_EQ(negotiation.Probe().frame_index, 2);
  EXPECT_EQ(negotiation.Minimum().frame_index, 2);
  EXPECT_EQ(negotiation.Minimum().frame_interval, 333333u);
  EXPECT_EQ(negotiation.Maximum().frame_interval, 666666u);
  // The committed control already names frame 1 before any Commit, so CommittedFrame has a frame
  // to give from construction on.
  EXPECT_EQ(negotiation.Committed().frame_index, 1) << "probing commits nothing";
  negotiation.Commit(negotiation.Probe());
  EXPECT_EQ(negotiation.CommittedFrame().width, 320);
}

}  // namespace
