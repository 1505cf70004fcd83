// Plugging a device into the kernel's USB/IP virtual host controller: one end
// of a stream socket pair goes to the kernel through sysfs, the other end is
// the device's. Closing the device's end unplugs it.
#pragma once

#include <string>

#include "tests/uvc/unique_fd.h"

// The device's end of a connection attached at high speed to `port` of
// vhci_hcd.0 (its high-speed ports come first); invalid, with `why` set, when
// the attach fails.
UniqueFd AttachToVhci(unsigned port, std::string& why);
