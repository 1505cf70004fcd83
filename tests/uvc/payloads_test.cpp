/*
 * Splits frames of chosen sizes and checks the header bits, the size limit, the number of payloads
 * and that the joined bytes equal the frame. Further tests cover limits too small for a header and
 * a splitter that was never started.
 */
#include "tests/uvc/payloads.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct Split {
  std::size_t frame_bytes;
  std::size_t request_bytes;
  std::size_t max_payload_bytes;
  std::size_t payloads;
};

TEST(payloads, a_frame_is_cut_into_payloads_that_give_it_back_whole) {
  // 16382 bytes fill one payload beside the 2-byte header, and one byte more needs a second. The
  // last two cases swap which limit is the smaller: 1000 bytes go out as 510 and 490 either way.
  for (const Split& c : {Split{614400, 16384, 16384, 38}, Split{16382, 16384, 16384, 1},
                         Split{16383, 16384, 16384, 2}, Split{1, 16384, 16384, 1}, Split{0, 16384, 16384, 1},
                         Split{1000, 16384, 512, 2}, Split{1000, 512, 16384, 2}}) {
    SCOPED_TRACE(testing::Message() << c.frame_bytes << " bytes, requests of " << c.request_bytes
                                    << ", payloads of at most " << c.max_payload_bytes);
    std::vector<uint8_t> frame(c.frame_bytes);
    // The values count up from 7 and wrap after 255, so neighbouring bytes differ and a slice
    // shifted by one shows.
    std::iota(frame.begin(), frame.end(), uint8_t{7});
    for (bool fid : {false, true}) {
      PayloadSplitter splitter;
      splitter.Start(frame, fid);
      std::vector<uint8_t> joined;
      std::size_t count = 0;
      while (!splitter.Done()) {
        const std::vector<uint8_t> payload = splitter.Next(c.request_bytes, c.max_payload_bytes);
        ASSERT_GE(payload.size(), kPayloadHeaderSize);
        ASSERT_LE(payload.size(), std::min(c.request_bytes, c.max_payload_bytes));
        EXPECT_EQ(payload[0], kPayloadHeaderSize);
        EXPECT_EQ(payload[1] & 0x80, 0x80) << "end of header";
        EXPECT_EQ(payload[1] & 0x01, fid ? 1 : 0) << "frame id";
        // Next has already updated Done() for this payload, so the two must agree.
        EXPECT_EQ((payload[1] & 0x02) != 0, splitter.Done()) << "end of frame only on the last payload";
        joined.insert(joined.end(), payload.begin() + kPayloadHeaderSize, payload.end());
        ++count;
        // Ends the loop should the splitter never finish.
        ASSERT_LE(count, c.payloads);
      }
      EXPECT_EQ(count, c.payloads);
      EXPECT_EQ(joined, frame);
      EXPECT_TRUE(splitter.Next(c.request_bytes, c.max_payload_bytes).empty()) << "a payload past the frame";
    }
  }
}

TEST(payloads, a_request_too_small_for_a_header_takes_nothing_of_the_frame) {
  const std::vector<uint8_t> frame(100, 1);
  PayloadSplitter splitter;
  splitter.Start(frame, false);
  EXPECT_TRUE(splitter.Next(1, 16384).empty());
  EXPECT_TRUE(splitter.Next(16384, 0).empty());
  EXPECT_FALSE(splitter.Done());
  // The refused calls used up nothing: all 100 bytes follow the header.
  EXPECT_EQ(splitter.Next(16384, 16384).size(), 102u);
}

TEST(payloads, nothing_to_send_before_a_frame) {
  PayloadSplitter splitter;
  EXPECT_TRUE(splitter.Done());
  EXPECT_TRUE(splitter.Next(16384, 16384).empty());
}

}  // namespace
