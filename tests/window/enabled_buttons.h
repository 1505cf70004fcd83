// The main window's enabled buttons as the tests name them, for the unit
// fixtures, the fault sweep and the live window harness alike.
#pragma once

#include <string>
#include <utility>

#include "app/Unit1.h"

// The enabled buttons in the order Open, Play, Up, Down, Capture, Pause,
// Close, e.g. "Play Up Down Close".
inline std::string EnabledButtons(const TForm1& form) {
  const std::pair<const TButton*, const char*> buttons[] = {
      {form.Button1, "Open"},    {form.Button2, "Play"},  {form.Button3, "Up"},    {form.Button4, "Down"},
      {form.Button5, "Capture"}, {form.Button6, "Pause"}, {form.Button7, "Close"},
  };
  std::string enabled;
  for (const auto& [button, name] : buttons) {
    if (!button->Enabled) continue;
    if (!enabled.empty()) enabled += ' ';
    enabled += name;
  }
  return enabled;
}
