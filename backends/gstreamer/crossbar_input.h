// One selectable input of a crossbar.
#pragma once

#include "platform/dshow.h"

namespace gst_media {

struct CrossbarInput {
  int value;                   // what selects it: the V4L2 input index, or the enum value
  PhysicalConnectorType type;  // what it is
};

}  // namespace gst_media
