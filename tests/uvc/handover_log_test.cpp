/*
 * Writes two frames through a log on a temporary file and reads the text back, then checks that a
 * log without a file, by default or by a path that cannot be opened, answers false.
 */
#include "tests/uvc/handover_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(handover_log, counters_are_the_16_bits_the_picture_shows_and_a_log_without_a_file_notes_nothing) {
  char name[] = "/tmp/uvc-handovers-XXXXXX";
  UniqueFd created(mkstemp(name));
  ASSERT_TRUE(created.valid());
  {
    std::string why;
    HandoverLog log(name, why);
    ASSERT_EQ(why, "");
    // 0x1FFFF is 131071; its low 16 bits are all ones, so the line shows 65535.
    EXPECT_TRUE(log.Note(0x1FFFF, 42));
    EXPECT_TRUE(log.Note(7, 1234567890123));
  }
  std::ifstream written(name);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "65535 42\n7 1234567890123\n");
  unlink(name);

  EXPECT_FALSE(HandoverLog().Note(1, 2));
  std::string why;
  HandoverLog unwritable("/nonexistent-folder/handovers.log", why);
  EXPECT_NE(why.find("/nonexistent-folder/handovers.log"), std::string::npos) << why;
  EXPECT_FALSE(unwritable.Note(1, 2));
}

}  // namespace
