// The platform's own hazard, without the viewer, for the real-kernel stage:
// a bare pipeline
//   v4l2src device=DEVICE ! video/x-raw,format=YUY2,width=640,height=480
//     ! fakesink sync=false
// taken PLAYING until its first frame, then PAUSED and at once PLAYING again,
// and waited on for a frame, round after round:
//   pause_resume_probe DEVICE ROUNDS
// Prints "lost L of N" (N: the rounds run) and ends at the first lost round:
// a stream that brought no frame within 3 s of PLAYING again, with no error
// on the bus. From GStreamer 1.24 on the base source unlocks the device on
// PLAYING to PAUSED, and a capture that comes back after PLAYING was set again
// pauses the streaming task for good. Exit status 0 unless the probe itself
// failed (no pipeline, an error from the device).
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr auto kFrameWait = std::chrono::seconds(3);

struct Frames {
  std::mutex mutex;
  std::condition_variable arrived;
  unsigned long count = 0;
};

void OnHandoff(GstElement*, GstBuffer*, GstPad*, gpointer data) {
  auto* frames = static_cast<Frames*>(data);
  std::lock_guard lock(frames->mutex);
  ++frames->count;
  frames->arrived.notify_all();
}

// Waits for a frame after the count `after`; false when none came in time.
bool FrameAfter(Frames& frames, unsigned long after) {
  std::unique_lock lock(frames.mutex);
  return frames.arrived.wait_for(lock, kFrameWait, [&] { return frames.count > after; });
}

unsigned long Count(Frames& frames) {
  std::lock_guard lock(frames.mutex);
  return frames.count;
}

struct Pipeline {
  GstElement* element = nullptr;
  ~Pipeline() {
    if (element == nullptr) return;
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
};

// The bus's first error, if any (the pipeline has no main loop).
std::string BusError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  std::string text;
  if (message != nullptr) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    text = error != nullptr ? error->message : "an error";
    g_clear_error(&error);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: pause_resume_probe DEVICE ROUNDS\n");
    return 2;
  }
  const std::string description = std::string("v4l2src device=") + argv[1] +
                                  " ! video/x-raw,format=YUY2,width=640,height=480"
                                  " ! fakesink name=sink sync=false signal-handoffs=true";
  const int rounds = std::atoi(argv[2]);
  GError* error = nullptr;
  Pipeline pipeline{gst_parse_launch(description.c_str(), &error)};
  if (pipeline.element == nullptr) {
    std::fprintf(stderr, "pause_resume_probe: %s\n", error != nullptr ? error->message : "no pipeline");
    g_clear_error(&error);
    return 1;
  }
  Frames frames;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline.element), "sink");
  g_signal_connect(sink, "handoff", G_CALLBACK(OnHandoff), &frames);
  gst_object_unref(sink);

  int lost = 0;
  int round = 0;
  while (round < rounds && lost == 0) {
    ++round;
    gst_element_set_state(pipeline.element, GST_STATE_PLAYING);
    if (!FrameAfter(frames, Count(frames))) {
      std::fprintf(stderr, "pause_resume_probe: no first frame in round %d: %s\n", round,
                   BusError(pipeline.element).c_str());
      return 1;
    }
    gst_element_set_state(pipeline.element, GST_STATE_PAUSED);
    const unsigned long before = Count(frames);
    gst_element_set_state(pipeline.element, GST_STATE_PLAYING);
    if (!FrameAfter(frames, before)) {
      const std::string failure = BusError(pipeline.element);
      if (!failure.empty()) {
        std::fprintf(stderr, "pause_resume_probe: round %d failed: %s\n", round, failure.c_str());
        return 1;
      }
      ++lost;
    }
    gst_element_set_state(pipeline.element, GST_STATE_READY);
  }
  std::printf("lost %d of %d\n", lost, round);
  return 0;
}
