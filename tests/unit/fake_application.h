// An application object that records message boxes and shown exceptions instead
// of opening dialogs, so that the window's commands run without a display.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl.h"

struct RecordedMessageBox {
  std::string text;
  std::string caption;
  int flags;
};

class FakeApplication final : public TApplication {
 public:
  int MessageBox(const char* text, const char* caption, int flags) override {
    message_boxes.push_back({text ? text : "", caption ? caption : "", flags});
    return IDOK;
  }
  void ShowException(const Exception& error) override { exceptions.push_back(error.Message()); }

  std::vector<RecordedMessageBox> message_boxes;
  std::vector<std::string> exceptions;
};
