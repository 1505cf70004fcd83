/*
 * Implements and registers a GstVideoDecoder subclass that turns Motion JPEG into BGRx, shrinking
 * each picture while it is decoded. For each frame the base class calls HandleFrame, which maps
 * the input, starts the reader to learn the output size, renegotiates if that size changed,
 * allocates the output buffer and finishes the decode into it. Start and finish must be called in
 * that order on the same reader, with the input still mapped. The reader lives from the first
 * Start to Finalize, the input state from SetFormat to Stop.
 */
#include "backends/gstreamer/elements/scaled_jpeg_decoder.h"

#include <mutex>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/elements/screen_converter.h"
#include "backends/gstreamer/pixels/jpeg_to_bgrx.h"
// (after gst_headers.h)
#include <gst/video/gstvideodecoder.h>

namespace gst_media {

namespace {

constexpr const char* kFactory = "viewerjpegdec";
constexpr int kMaxBrokenFramesInARow = 10;

// GObject allocates this zero-filled and runs no C++ constructors, so both pointers begin as null.
// The parent must stay the first member, since the casts between the two types rely on a shared
// address.
struct ScaledJpegDecoder {
  GstVideoDecoder parent;
  JpegToBgrx* reader;
  GstVideoCodecState* input;  // the negotiated input, for the output's rate
};

struct ScaledJpegDecoderClass {
  GstVideoDecoderClass parent_class;
};

// Generates the type function and scaled_jpeg_decoder_parent_class, and ties in the _init and
// _class_init functions by name; renaming either of those breaks the link.
G_DEFINE_TYPE(ScaledJpegDecoder, scaled_jpeg_decoder, GST_TYPE_VIDEO_DECODER)

ScaledJpegDecoder* Self(GstVideoDecoder* decoder) { return reinterpret_cast<ScaledJpegDecoder*>(decoder); }

gboolean Start(GstVideoDecoder* decoder) {
  ScaledJpegDecoder* self = Self(decoder);
  // The reader survives Stop, so an element that is started again reuses it. Returning false makes
  // the start fail.
  if (self->reader == nullptr) self->reader = jpeg_to_bgrx_new();
  return self->reader != nullptr;
}

gboolean Stop(GstVideoDecoder* decoder) {
  ScaledJpegDecoder* self = Self(decoder);
  g_clear_pointer(&self->input, gst_video_codec_state_unref);
  return TRUE;
}

// May come again when the stream's caps change. The state belongs to the caller, so the element
// takes a reference of its own after letting the former one go.
gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state) {
  ScaledJpegDecoder* self = Self(decoder);
  g_clear_pointer(&self->input, gst_video_codec_state_unref);
  self->input = gst_video_codec_state_ref(state);
  return TRUE;
}

// The output's caps follow each frame's decoded size, as jpegdec's follow the
// frame's own.
bool EnsureOutput(GstVideoDecoder* decoder, int width, int height) {
  // Null before the first frame has set an output, which counts as a different size. Otherwise it
  // is a new reference, released as soon as the sizes are compared.
  GstVideoCodecState* output = gst_video_decoder_get_output_state(decoder);
  const bool same = output != nullptr && GST_VIDEO_INFO_WIDTH(&output->info) == width &&
                    GST_VIDEO_INFO_HEIGHT(&output->info) == height;
  if (output != nullptr) gst_video_codec_state_unref(output);
  if (same) return true;
  // The input state is passed as the model for the output, so the frame rate carries over although
  // the size differs.
  output = gst_video_decoder_set_output_state(decoder, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(width),
                                              static_cast<guint>(height), Self(decoder)->input);
  if (output == nullptr) return false;
  gst_video_codec_state_unref(output);
  // Negotiated at once, because HandleFrame allocates the output buffer next and it must have the
  // new size.
  return gst_video_decoder_negotiate(decoder);
}

// A buffer's memory mapped for reading while this lives. It holds the buffer:
// finishing or dropping the frame may let go of the frame's own reference.
class ReadMapping {
 public:
  // Depends on the order of the members: map_ is cleared before mapped_'s initializer fills it.
  // With mapped_ declared first, clearing map_ would wipe the mapping just made.
  explicit ReadMapping(GstBuffer* buffer)
      : buffer_(gst_buffer_ref(buffer)), mapped_(gst_buffer_map(buffer, &map_, GST_MAP_READ)) {}
  ~ReadMapping() {
    if (mapped_) gst_buffer_unmap(buffer_, &map_);
    gst_buffer_unref(buffer_);
  }
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  bool Mapped() const { return mapped_; }
  const std::uint8_t* Data() const { return map_.data; }
  std::size_t Size() const { return map_.size; }

 private:
  GstBuffer* buffer_;
  GstMapInfo map_{};
  bool mapped_;
};

// Decodes the started frame into the frame's output buffer.
bool DecodeInto(GstVideoDecoder* decoder, GstVideoCodecFrame* frame, const char** failure) {
  // EnsureOutput has set this state for the current frame. The mapped frame carries its own copy
  // of the info, so the state can be released right after mapping.
  GstVideoCodecState* output = gst_video_decoder_get_output_state(decoder);
  GstVideoFrame out;
  const bool mapped = gst_video_frame_map(&out, &output->info, frame->output_buffer, GST_MAP_WRITE);
  gst_video_codec_state_unref(output);
  if (!mapped) {
    *failure = "could not map the picture";
    return false;
  }
  JpegToBgrx* reader = Self(decoder)->reader;
  const bool decoded =
      jpeg_to_bgrx_finish(reader, static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                          static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0)));
  gst_video_frame_unmap(&out);
  *failure = jpeg_to_bgrx_message(reader);
  // The message is fetched after a success too; HandleFrame reads it only when this returns false.
  return decoded;
}

// Takes over the frame: each path out of here drops or finishes it exactly once, and doing neither
// would leave it pending in the base class.
GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame) {
  ScaledJpegDecoder* self = Self(decoder);
  // Must outlive both reader calls: start is given this memory, while finish is given only the
  // destination.
  const ReadMapping in(frame->input_buffer);
  if (!in.Mapped()) {
    GST_ELEMENT_ERROR(decoder, RESOURCE, READ, (nullptr), ("could not map a Motion JPEG frame"));
    gst_video_decoder_drop_frame(decoder, frame);
    return GST_FLOW_ERROR;
  }
  int width = 0;
  int height = 0;
  const char* failure = nullptr;
  // The renderer's size is the lower bound for the scaled picture. A 1920 x 1080 frame comes out
  // at 960 x 540, because a quarter (480 x 270) would be too small.
  bool broken = !jpeg_to_bgrx_start(self->reader, in.Data(), in.Size(), kRendererWidth, kRendererHeight,
                                    &width, &height);
  if (broken) {
    failure = jpeg_to_bgrx_message(self->reader);
  } else {
    if (!EnsureOutput(decoder, width, height)) {
      gst_video_decoder_drop_frame(decoder, frame);
      return GST_FLOW_NOT_NEGOTIATED;
    }
    const GstFlowReturn allocated = gst_video_decoder_allocate_output_frame(decoder, frame);
    if (allocated != GST_FLOW_OK) {
      gst_video_decoder_drop_frame(decoder, frame);
      return allocated;
    }
    broken = !DecodeInto(decoder, frame, &failure);
  }
  if (broken) {
    // Dropped, and noted in the debug log; only more than
    // kMaxBrokenFramesInARow in a row end the stream.
    GstFlowReturn result = GST_FLOW_OK;
    // Adds 1 to the decoder's error count and sets result. It stays GST_FLOW_OK up to the maximum
    // given in scaled_jpeg_decoder_init; beyond that the macro posts an element error and result
    // becomes GST_FLOW_ERROR.
    GST_VIDEO_DECODER_ERROR(decoder, 1, STREAM, DECODE, (nullptr), ("%s", failure), result);
    gst_video_decoder_drop_frame(decoder, frame);
    return result;
  }
  return gst_video_decoder_finish_frame(decoder, frame);
}

// Chains up last, since the parent's finalize tears down the instance these fields live in.
void Finalize(GObject* object) {
  ScaledJpegDecoder* self = reinterpret_cast<ScaledJpegDecoder*>(object);
  jpeg_to_bgrx_free(self->reader);
  g_clear_pointer(&self->input, gst_video_codec_state_unref);
  G_OBJECT_CLASS(scaled_jpeg_decoder_parent_class)->finalize(object);
}

void scaled_jpeg_decoder_class_init(ScaledJpegDecoderClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = &Finalize;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Scaled JPEG decoder", "Codec/Decoder/Image/Video",
                                        "Motion JPEG decoded at a fraction of its size, to BGRx",
                                        "capture viewer");
  GstCaps* jpeg = gst_caps_from_string("image/jpeg");
  // The base class looks its pad templates up by the names "sink" and "src", so both must be
  // registered under them. A template holds its own reference to the caps, hence the unref after
  // each.
  gst_element_class_add_pad_template(element,
                                     gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, jpeg));
  gst_caps_unref(jpeg);
  GstCaps* bgrx = gst_caps_from_string(GST_VIDEO_CAPS_MAKE("BGRx"));
  gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, bgrx));
  gst_caps_unref(bgrx);
  GstVideoDecoderClass* video = GST_VIDEO_DECODER_CLASS(klass);
  video->start = &Start;
  video->stop = &Stop;
  video->set_format = &SetFormat;
  video->handle_frame = &HandleFrame;
}

void scaled_jpeg_decoder_init(ScaledJpegDecoder* self) {
  // Every buffer of a camera's stream is one whole frame.
  gst_video_decoder_set_packetized(GST_VIDEO_DECODER(self), TRUE);
  // A broken frame is dropped; a device that sends nothing but broken frames
  // fails its stream instead of leaving the pane black without a word.
  gst_video_decoder_set_max_errors(GST_VIDEO_DECODER(self), kMaxBrokenFramesInARow);
}

}  // namespace

const char* ScaledJpegDecoderFactory() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // GST_RANK_NONE keeps automatic plugging from choosing this decoder; it is used only where it
    // is created by name.
    gst_element_register(nullptr, kFactory, GST_RANK_NONE, scaled_jpeg_decoder_get_type());
  });
  return kFactory;
}

bool DecodesScaled(int width, int height) {
  // Both sides must be at least double, as a half is the mildest reduction: 1920 x 1080 qualifies,
  // 1280 x 720 does not because 720 < 960.
  return width >= 2 * kRendererWidth && height >= 2 * kRendererHeight;
}

}  // namespace gst_media
