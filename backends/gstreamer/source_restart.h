// Sources whose stream does not come back from a pause. PipeWire's pipewiresrc
// (0.3.65, Debian 12's) goes to "streaming" again when its pipeline goes from
// PAUSED to PLAYING, and then delivers no frame: the live picture freezes after
// Pause and Play, and after the paused wait that follows the open's trial start.
// Such a source is taken down to READY before the pipeline plays again, so that
// it negotiates and connects its stream afresh; the sink, still paused, keeps
// the last picture on the screen meanwhile.
#pragma once

#include "backends/gstreamer/gst_headers.h"

namespace gst_media {

// True for a source element that must be restarted to play after a pause.
bool RestartsAfterPause(GstElement* source);

}  // namespace gst_media
