// Binding a position of the device list to the device's capture filter.
#pragma once

#include "platform/dshow.h"

// Enumerates the category afresh and binds the device at `position` (counting
// every device, named or not). *filter is null unless a filter was bound; its
// one reference then passes to the caller.
void BindDevice(REFGUID category, int position, IBaseFilter** filter);
