// Sharing a conversion out in bands of rows: the bands cover the picture once,
// on the alignment asked for, a band's failure fails the whole, the threads
// carry on from picture to picture, only a long conversion is shared out, and
// a 4:2:0 picture converted in bands is the picture converted whole, byte for
// byte.
#include "backends/gstreamer/pixels/row_bands.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using gst_media::RowBands;
using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kAlwaysShared{0};

struct Cut {
  int height, align, threads;
  int expected_bands;
};

// The bands a run made, in order of their tops.
std::vector<std::pair<int, int>> Bands(RowBands& bands, int height, int align, bool* converted = nullptr) {
  std::mutex mutex;
  std::vector<std::pair<int, int>> seen;
  const bool result = bands.Run(height, align, [&](int top, int rows) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(top, rows);
    return true;
  });
  if (converted != nullptr) *converted = result;
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(gst, row_bands_cover_the_picture_once_on_the_alignment) {
  const Cut cuts[] = {
      {1, 1, 4, 1},    {63, 2, 4, 1},  {64, 2, 4, 2},    {130, 2, 4, 4},   {480, 1, 4, 15}, {480, 2, 1, 1},
      {481, 1, 4, 15}, {481, 2, 2, 8}, {1081, 2, 3, 12}, {2160, 2, 8, 16}, {300, 4, 4, 9},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(testing::Message() << cut.height << " rows on " << cut.align << ", " << cut.threads
                                    << " threads");
    RowBands bands(cut.threads, kAlwaysShared);
    bool converted = false;
    const std::vector<std::pair<int, int>> seen = Bands(bands, cut.height, cut.align, &converted);
    EXPECT_TRUE(converted);
    int next = 0;
    for (const auto& [top, rows] : seen) {
      EXPECT_GT(rows, 0);
      EXPECT_EQ(top, next);
      EXPECT_EQ(top % cut.align, 0);
      next = top + rows;
    }
    EXPECT_EQ(next, cut.height);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(cut.expected_bands));
  }
}

TEST(gst, row_bands_fail_with_any_band_and_go_on_with_the_next_picture) {
  RowBands bands(4, kAlwaysShared);
  for (const int failing : {0, 128, 448}) {
    SCOPED_TRACE(testing::Message() << "the band at row " << failing << " fails");
    EXPECT_FALSE(bands.Run(480, 1, [&](int top, int) { return top != failing; }));
  }
  // Fewer bands, then all of them again, from the same threads.
  EXPECT_EQ(Bands(bands, 130, 2).size(), 4u);
  EXPECT_EQ(Bands(bands, 480, 2).size(), 15u);
  EXPECT_TRUE(bands.Run(480, 1, [](int, int) { return true; }));
}

TEST(gst, row_bands_share_out_only_a_conversion_long_enough) {
  RowBands bands(4, 1ms);
  const auto slow = [](int, int) {
    std::this_thread::sleep_for(2ms);
    return true;
  };
  // Short: on the caller's thread, in one call, picture after picture.
  for (int picture = 0; picture < 2 * RowBands::kWindow; ++picture)
    ASSERT_EQ(Bands(bands, 480, 2).size(), 1u);
  // Long ones, but one of them short: still whole.
  for (int picture = 0; picture < RowBands::kWindow - 1; ++picture) ASSERT_TRUE(bands.Run(480, 2, slow));
  EXPECT_EQ(Bands(bands, 480, 2).size(), 1u);
  // A whole window of long ones: the next window is shared out.
  for (int picture = 0; picture < RowBands::kWindow; ++picture) ASSERT_TRUE(bands.Run(480, 2, slow));
  for (int picture = 0; picture < RowBands::kWindow; ++picture) ASSERT_EQ(Bands(bands, 480, 2).size(), 15u);
  // Those took next to nothing: whole again.
  EXPECT_EQ(Bands(bands, 480, 2).size(), 1u);
}

// The threads of this process.
std::size_t Threads() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists();
  return count;
}

TEST(gst, row_bands_start_their_threads_with_the_first_picture_and_none_later) {
  const std::size_t before = Threads();
  RowBands bands(4, 1ms);
  EXPECT_EQ(Threads(), before);
  EXPECT_EQ(Bands(bands, 480, 2).size(), 1u);
  const std::size_t streaming = Threads();
  EXPECT_EQ(streaming, before + 3);
  // Sharing out, when it comes (after a whole window of long pictures), takes
  // the same threads.
  for (int picture = 0; picture < 2 * RowBands::kWindow; ++picture) {
    ASSERT_TRUE(bands.Run(480, 2, [](int, int) {
      std::this_thread::sleep_for(2ms);
      return true;
    }));
  }
  EXPECT_EQ(Bands(bands, 480, 2).size(), 15u);
  EXPECT_EQ(Threads(), streaming);
}

TEST(gst, row_bands_give_a_420_picture_as_converted_whole) {
  constexpr int kWidth = 642, kHeight = 483;  // odd: the last chroma row serves one picture row
  constexpr int kChromaWidth = (kWidth + 1) / 2, kChromaHeight = (kHeight + 1) / 2;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> y(kWidth * kHeight), u(kChromaWidth * kChromaHeight), v(u.size());
  for (auto* plane : {&y, &u, &v}) std::generate(plane->begin(), plane->end(), [&] { return byte(random); });
  const int stride = 4 * kWidth;
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(stride) * kHeight);
  ASSERT_EQ(libyuv::I420ToARGB(y.data(), kWidth, u.data(), kChromaWidth, v.data(), kChromaWidth, whole.data(),
                               stride, kWidth, kHeight),
            0);
  std::vector<std::uint8_t> banded(whole.size());
  RowBands bands(4, kAlwaysShared);
  ASSERT_TRUE(bands.Run(kHeight, 2, [&](int top, int rows) {
    return libyuv::I420ToARGB(y.data() + top * kWidth, kWidth, u.data() + top / 2 * kChromaWidth,
                              kChromaWidth, v.data() + top / 2 * kChromaWidth, kChromaWidth,
                              banded.data() + top * stride, stride, kWidth, rows) == 0;
  }));
  EXPECT_TRUE(banded == whole);
}

}  // namespace
