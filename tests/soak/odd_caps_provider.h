// A device provider of this test process, ranked above every other, that lists
// devices whose caps are whatever a test sets: formats the backend has no
// conversion for, or caps the device's element does not really deliver. Each
// device's element is a live videotestsrc, which makes only raw video.
#pragma once

#include <string>
#include <vector>

// Initialises GStreamer and registers the provider, once. Its devices
// are listed at each probe, one for each caps text, in order; none at first.
void RegisterOddCapsProvider();
void SetOddCapsDevices(std::vector<std::string> caps_texts);
