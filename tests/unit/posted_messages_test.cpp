// PostMessage's queue: messages in the order posted, a descriptor readable
// exactly while they wait, and a bound on how many wait.
#include "platform/posted_messages.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

namespace {

// Exercises the posted-message queue through its public functions alone: PostMessage adds to it,
// TakePostedMessages empties it and hands back what was waiting, and the descriptor is polled to
// see whether anything waits. The queue belongs to the process, not to a test, so both tests drain
// it before they begin. The poll uses a zero timeout, so it reports the present state without
// waiting.
bool Readable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

TEST(posted_messages, wait_in_order_with_the_descriptor_readable_until_taken) {
  TakePostedMessages();
  const int descriptor = PostedMessagesDescriptor();
  ASSERT_GE(descriptor, 0);
  EXPECT_FALSE(Readable(descriptor));
  EXPECT_EQ(PostMessage(7, WM_APP + 1, 2, 3), TRUE);
  // Joining before the take fixes the order: window 7 was posted first, window 8 second, though
  // from another thread.
  std::thread([] { PostMessage(8, WM_APP + 2, 4, -5); }).join();
  EXPECT_TRUE(Readable(descriptor));
  const std::vector<PostedMessage> taken = TakePostedMessages();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].window, 7u);
  EXPECT_EQ(taken[0].message, WM_APP + 1);
  EXPECT_EQ(taken[0].wparam, 2u);
  EXPECT_EQ(taken[0].lparam, 3);
  EXPECT_EQ(taken[1].window, 8u);
  EXPECT_EQ(taken[1].lparam, -5);
  EXPECT_FALSE(Readable(descriptor));
  EXPECT_TRUE(TakePostedMessages().empty());
}

TEST(posted_messages, a_full_queue_refuses_more_until_drained) {
  TakePostedMessages();
  for (std::size_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_EQ(PostMessage(1, WM_APP, i, 0), TRUE) << i;
  EXPECT_EQ(PostMessage(1, WM_APP, 0, 0), FALSE);
  const std::vector<PostedMessage> taken = TakePostedMessages();
  ASSERT_EQ(taken.size(), kMaxPostedMessages);
  // Each wparam is its post's index, so the last one shows that the refused post replaced nothing.
  EXPECT_EQ(taken.back().wparam, kMaxPostedMessages - 1);
  EXPECT_FALSE(Readable(PostedMessagesDescriptor())) << "the pipe drained whole";
  EXPECT_EQ(PostMessage(1, WM_APP, 0, 0), TRUE);
  TakePostedMessages();
}

}  // namespace
