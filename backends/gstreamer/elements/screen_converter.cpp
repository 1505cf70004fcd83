/*
 * Implements and registers a GstVideoFilter that converts and scales raw video to one BGRx picture
 * size in a single step. During negotiation TransformCaps offers that size to the renderer's side,
 * then SetInfo chooses between libyuv and GStreamer's converter for the agreed input format.
 * TransformFrame follows that choice for each frame until the caps change. All of them share the
 * element's ConverterState, whose size has to be set before negotiation because the caps are built
 * from it.
 */
#include "backends/gstreamer/elements/screen_converter.h"

#include <mutex>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/pixels/screen_fit.h"

namespace gst_media {

namespace {

constexpr const char* kFactory = "viewerscreenconvert";

// What one element keeps between frames; made with the element, gone with it.
struct ConverterState {
  int width = kRendererWidth;  // the picture it gives
  int height = kRendererHeight;
  ScreenFit fit;
  bool through_libyuv = false;
  GstPtr<GstVideoConverter> fallback;  // for the formats libyuv does not take
};

// The state sits behind a pointer because GObject hands out raw zeroed memory and neither
// constructs nor destroys C++ members.
struct ScreenConverter {
  GstVideoFilter parent;
  ConverterState* state;
};

struct ScreenConverterClass {
  GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE(ScreenConverter, screen_converter, GST_TYPE_VIDEO_FILTER)

GstStructure* ScreenStructure(int width, int height) {
  return gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
                           "height", G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                           nullptr);
}

// Towards the source: raw video of any format and size. Towards the renderer:
// the screen's picture. The frame rate passes either way.
GstCaps* TransformCaps(GstBaseTransform* element, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
  // Answers what the opposite pad can carry, given caps on the pad named by direction. Sink caps
  // of YUY2 1920 x 1080 at 30/1 yield BGRx 640 x 480 at 30/1 with the default size; source caps
  // yield any raw video at their frame rate.
  const ConverterState& state = *reinterpret_cast<ScreenConverter*>(element)->state;
  GstCaps* result = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* from = gst_caps_get_structure(caps, i);
    GstStructure* to = direction == GST_PAD_SINK ? ScreenStructure(state.width, state.height)
                                                 : gst_structure_new_empty("video/x-raw");
    // The element neither drops nor repeats frames, so the rate must match on both sides. Caps
    // without a rate leave it open.
    if (const GValue* rate = gst_structure_get_value(from, "framerate"))
      gst_structure_set_value(to, "framerate", rate);
    // Takes ownership of the structure and discards it if the result already covers it, so many
    // input formats collapse into one screen entry.
    result = gst_caps_merge_structure(result, to);
  }
  if (filter != nullptr) {
    // With the filter first, its order of preference decides the order of the result. The
    // intersection is a new object, so the former result is released.
    GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = both;
  }
  return result;
}

// Runs whenever caps are agreed, possibly again in mid-stream. The old fallback goes first, as it
// was built for the former format and size.
gboolean SetInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo* out) {
  ConverterState& state = *reinterpret_cast<ScreenConverter*>(filter)->state;
  state.through_libyuv = ScreenFit::Covers(*in);
  state.fallback.reset();
  if (!state.through_libyuv) {
    // An interlaced frame whose two fields share the buffer is converted as
    // the frame they make, as libyuv does: GStreamer's converter takes only
    // frames of the same interlacing on both sides.
    GstVideoInfo woven = *in;
    if (GST_VIDEO_INFO_INTERLACE_MODE(in) == GST_VIDEO_INTERLACE_MODE_INTERLEAVED ||
        GST_VIDEO_INFO_INTERLACE_MODE(in) == GST_VIDEO_INTERLACE_MODE_MIXED) {
      GST_VIDEO_INFO_INTERLACE_MODE(&woven) = GST_VIDEO_INFO_INTERLACE_MODE(out);
    }
    // videoscale's "bilinear" (two taps), on the one thread of the stream.
    state.fallback.reset(gst_video_converter_new(
        &woven, out,
        gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD,
                          GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_LINEAR,
                          GST_VIDEO_RESAMPLER_OPT_MAX_TAPS, G_TYPE_INT, 2, GST_VIDEO_CONVERTER_OPT_THREADS,
                          G_TYPE_UINT, 1u, nullptr)));
    // Without a converter the caps are refused here, so TransformFrame can use fallback unchecked
    // whenever through_libyuv is false.
    if (!state.fallback) return FALSE;
  }
  MEDIA_INFO("screen converter: %s %dx%d through %s", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in)),
             GST_VIDEO_INFO_WIDTH(in), GST_VIDEO_INFO_HEIGHT(in),
             state.through_libyuv ? "libyuv" : "GStreamer's converter");
  return TRUE;
}

GstFlowReturn TransformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
  ConverterState& state = *reinterpret_cast<ScreenConverter*>(filter)->state;
  if (!state.through_libyuv) {
    gst_video_converter_frame(state.fallback.get(), in, out);
    return GST_FLOW_OK;
  }
  // BGRx has a single plane, so plane 0 is the whole picture. Size and stride come from the output
  // frame, which makes a size set through SetScreenSize take effect here without further code.
  if (!state.fit.Fit(*in, static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
                     GST_VIDEO_FRAME_PLANE_STRIDE(out, 0), GST_VIDEO_FRAME_WIDTH(out),
                     GST_VIDEO_FRAME_HEIGHT(out))) {
    // Posts the error on the bus for the application, while the returned flow error stops the data
    // upstream.
    GST_ELEMENT_ERROR(filter, STREAM, FAILED, ("The frame could not be converted for the screen."),
                      ("libyuv refused %dx%d", GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in)));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

// Deleting the state also frees the fallback converter. It has to precede the parent's finalize,
// after which the instance can no longer be read.
void Finalize(GObject* object) {
  delete reinterpret_cast<ScreenConverter*>(object)->state;
  G_OBJECT_CLASS(screen_converter_parent_class)->finalize(object);
}

void screen_converter_class_init(ScreenConverterClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = &Finalize;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Screen converter", "Filter/Converter/Video/Scaler",
                                        "Raw video to the capture viewer's 640x480 BGRx picture",
                                        "capture viewer");
  GstCaps* any_raw = gst_caps_from_string("video/x-raw");
  gst_element_class_add_pad_template(element,
                                     gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, any_raw));
  gst_caps_unref(any_raw);
  GstCaps* screen = gst_caps_new_full(ScreenStructure(kRendererWidth, kRendererHeight), nullptr);
  // The template belongs to the class, while the size belongs to each element, so the fixed width
  // and height are widened to ranges. Format and 1:1 pixel aspect stay fixed; a template pinned to
  // 640 x 480 would rule out the sizes SetScreenSize allows.
  gst_caps_set_simple(screen, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1,
                      G_MAXINT, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
  gst_element_class_add_pad_template(element,
                                     gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, screen));
  gst_caps_unref(screen);
  GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
  transform->transform_caps = &TransformCaps;
  // When input and output caps are equal, buffers go through without TransformFrame or a copy, as
  // with a source that already gives 640 x 480 BGRx at 1:1.
  transform->passthrough_on_same_caps = TRUE;
  GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);
  video->set_info = &SetInfo;
  video->transform_frame = &TransformFrame;
}

// Runs as each element is created, before it can be asked for caps, so the other functions use
// state without a null check.
void screen_converter_init(ScreenConverter* converter) { converter->state = new ConverterState(); }

}  // namespace

// Only stores the numbers, without a lock and without starting a renegotiation, hence the need to
// call it before the stream is set up. A desktop scale of 1.5 would be 960 x 720.
void SetScreenSize(GstElement* converter, int width, int height) {
  ConverterState& state = *reinterpret_cast<ScreenConverter*>(converter)->state;
  state.width = width;
  state.height = height;
}

const char* ScreenConverterFactory() {
  static std::once_flag registered;
  // Registration happens once even if several threads ask together; the others wait until it is
  // done, so the returned name can be used at once.
  std::call_once(registered,
                 [] { gst_element_register(nullptr, kFactory, GST_RANK_NONE, screen_converter_get_type()); });
  return kFactory;
}

}  // namespace gst_media
