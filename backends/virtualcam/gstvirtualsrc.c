#include "gstvirtualsrc.h"

#include <errno.h>
#include <fcntl.h>
#include <gst/video/video.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "virtualcam_convert.h"
#include "virtualcam_h264.h"
#include "virtualcam_jpeg.h"

GST_DEBUG_CATEGORY_STATIC(gst_virtual_src_debug);
#define GST_CAT_DEFAULT gst_virtual_src_debug

static const char* const yuv_bgr_formats[] = {"YUY2", "I420", "BGR"};
static const char* const bayer_formats[] = {"bggr", "gbrg", "grbg", "rggb"};
static const char* const gray_formats[] = {"GRAY8"};

/* The unfixed source's sizes, and the one it settles on when free to choose. */
#define UNFIXED_MIN_SIDE 16
#define UNFIXED_MAX_WIDTH 1920
#define UNFIXED_MAX_HEIGHT 1080
/* The adjusting source's widths are multiples of this. */
#define ADJUSTED_WIDTH_STEP 12

typedef struct {
  /* Of the negotiated caps; for Bayer and Motion JPEG only the size, for
   * H.264 the I420 frames the encoder takes. */
  GstVideoInfo info;
  gchar* bayer_pattern; /* the negotiated Bayer format, NULL for raw video */
  gboolean jpeg;        /* the negotiated caps are Motion JPEG */
  gboolean h264;        /* the negotiated caps are H.264 */
  gint rate;            /* frames a second of the negotiated caps; 0 before */
  gsize frame_bytes;    /* one frame in the negotiated format */
  guint8* rgb;          /* the picture before conversion, info.width x info.height */
  /* Raw video and Bayer: the picture of the frame before and its conversion
   * (frame_bytes in info's layout), so that a frame converts only the rows
   * that changed and is then copied whole, as a driver fills its buffers. */
  guint8* drawn;
  GstBuffer* converted;
  gboolean have_converted;
  guint64 frame;         /* frames produced since start */
  GstClockTime next_pts; /* running time of the next frame; NONE before the first */
  /* Motion JPEG and H.264: the frames of one cycle of the picture, which
   * repeats after cycle_length frames. A JPEG frame is encoded when it is
   * first sent; the H.264 cycle, an IDR frame first, when the caps are set. */
  GstBuffer** cycle_frames;
  guint64 cycle_length;
  /* While started with VIRTUALCAM_HANDOVER_LOG set: the file it names, open
   * for appending, and the probe that notes each frame handed on; -1 and 0
   * otherwise. */
  gint handover_log;
  gulong handover_probe;
} GstVirtualSrcPrivate;

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(GstVirtualSrc, gst_virtual_src, GST_TYPE_PUSH_SRC)

#define RAW_CAPS GST_VIDEO_CAPS_MAKE("{ YUY2, I420, BGR, GRAY8 }")
#define BAYER_CAPS                                                                             \
  "video/x-bayer, format = (string) { bggr, gbrg, grbg, rggb }, width = " GST_VIDEO_SIZE_RANGE \
  ", height = " GST_VIDEO_SIZE_RANGE ", framerate = " GST_VIDEO_FPS_RANGE
#define H264_CAPS "video/x-h264, stream-format = (string) byte-stream, alignment = (string) au"

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(RAW_CAPS "; " BAYER_CAPS "; image/jpeg; " H264_CAPS));

/* One fixed structure for each size of the kind and each of the formats (none
 * for Motion JPEG), at the device's rate. */
static GstCaps* fixed_caps(const VirtualcamDeviceChoice* choice, const char* name, const char* const* formats,
                           size_t n_formats) {
  const VirtualcamKind* kind = choice->kind;
  GstCaps* caps = gst_caps_new_empty();
  for (size_t s = 0; s < kind->n_sizes; s++) {
    for (size_t f = 0; f < (formats != NULL ? n_formats : 1); f++) {
      GstStructure* structure = gst_structure_new_empty(name);
      if (formats != NULL) gst_structure_set(structure, "format", G_TYPE_STRING, formats[f], NULL);
      gst_structure_set(structure, "width", G_TYPE_INT, kind->sizes[s].width, "height", G_TYPE_INT,
                        kind->sizes[s].height, "framerate", GST_TYPE_FRACTION, choice->frame_rate, 1, NULL);
      gst_caps_append_structure(caps, structure);
    }
  }
  return caps;
}

static GstCaps* unfixed_caps(int frame_rate) {
  GstCaps* caps = gst_caps_new_empty();
  GValue formats = G_VALUE_INIT;
  gst_value_list_init(&formats, G_N_ELEMENTS(yuv_bgr_formats));
  for (size_t f = 0; f < G_N_ELEMENTS(yuv_bgr_formats); f++) {
    GValue format = G_VALUE_INIT;
    g_value_init(&format, G_TYPE_STRING);
    g_value_set_static_string(&format, yuv_bgr_formats[f]);
    gst_value_list_append_and_take_value(&formats, &format);
  }
  GstStructure* structure =
      gst_structure_new("video/x-raw", "width", GST_TYPE_INT_RANGE, UNFIXED_MIN_SIDE, UNFIXED_MAX_WIDTH,
                        "height", GST_TYPE_INT_RANGE, UNFIXED_MIN_SIDE, UNFIXED_MAX_HEIGHT, "framerate",
                        GST_TYPE_FRACTION, frame_rate, 1, NULL);
  gst_structure_take_value(structure, "format", &formats);
  gst_caps_append_structure(caps, structure);
  return caps;
}

/* Whole frames of a byte stream, as openh264enc gives them, at each size,
 * with the colorimetry of the frames encoded (as a camera's driver gives it):
 * limited range, BT.601 up to 576 lines and BT.709 above. */
static GstCaps* h264_caps(const VirtualcamDeviceChoice* choice) {
  const VirtualcamKind* kind = choice->kind;
  GstCaps* caps = gst_caps_new_empty();
  for (size_t s = 0; s < kind->n_sizes; s++) {
    const gint height = kind->sizes[s].height;
    gst_caps_append_structure(
        caps, gst_structure_new("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                G_TYPE_STRING, "au", "width", G_TYPE_INT, kind->sizes[s].width, "height",
                                G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, choice->frame_rate, 1,
                                "colorimetry", G_TYPE_STRING, height > 576 ? "bt709" : "bt601", NULL));
  }
  return caps;
}

GstCaps* gst_virtual_src_caps_for_choice(const VirtualcamDeviceChoice* choice) {
  /* Ranges of sizes, as libcamera gives them. */
  if (choice->kind->behaviour == VIRTUALCAM_BEHAVIOUR_ADJUST) return unfixed_caps(choice->frame_rate);
  switch (choice->kind->formats) {
    case VIRTUALCAM_FORMATS_BAYER:
      return fixed_caps(choice, "video/x-bayer", bayer_formats, G_N_ELEMENTS(bayer_formats));
    case VIRTUALCAM_FORMATS_GRAY:
      return fixed_caps(choice, "video/x-raw", gray_formats, G_N_ELEMENTS(gray_formats));
    case VIRTUALCAM_FORMATS_H264:
      return h264_caps(choice);
    case VIRTUALCAM_FORMATS_UNFIXED:
      return unfixed_caps(choice->frame_rate);
    case VIRTUALCAM_FORMATS_MJPEG:
      return fixed_caps(choice, "image/jpeg", NULL, 0);
    case VIRTUALCAM_FORMATS_YUV_BGR:
    default:
      return fixed_caps(choice, "video/x-raw", yuv_bgr_formats, G_N_ELEMENTS(yuv_bgr_formats));
  }
}

GstCaps* gst_virtual_src_device_caps_for_choice(const VirtualcamDeviceChoice* choice) {
  if (choice->kind->formats == VIRTUALCAM_FORMATS_UNFIXED) return gst_caps_new_any();
  return gst_virtual_src_caps_for_choice(choice);
}

static GstCaps* own_caps(GstVirtualSrc* src) {
  const VirtualcamDeviceChoice choice = GST_VIRTUAL_SRC_GET_CLASS(src)->get_spec(src);
  return gst_virtual_src_caps_for_choice(&choice);
}

static void clear_cycle(GstVirtualSrcPrivate* priv) {
  for (guint64 i = 0; priv->cycle_frames != NULL && i < priv->cycle_length; i++) {
    if (priv->cycle_frames[i] != NULL) gst_buffer_unref(priv->cycle_frames[i]);
  }
  g_clear_pointer(&priv->cycle_frames, g_free);
  priv->cycle_length = 0;
}

/* Whether frames are sent from the cycle, not drawn afresh. */
static gboolean sends_cycle(const GstVirtualSrcPrivate* priv) { return priv->jpeg || priv->h264; }

/* Compressed caps of structure name @name as a video info of their size and
 * rate in @format, the layout the source draws them in; FALSE for caps of
 * another kind. */
static gboolean compressed_info_from_caps(const GstCaps* caps, const gchar* name, GstVideoFormat format,
                                          GstVideoInfo* info) {
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  gint width = 0, height = 0, rate_n = 0, rate_d = 0;
  if (!gst_structure_has_name(structure, name) || !gst_structure_get_int(structure, "width", &width) ||
      !gst_structure_get_int(structure, "height", &height) ||
      !gst_structure_get_fraction(structure, "framerate", &rate_n, &rate_d))
    return FALSE;
  gst_video_info_init(info);
  if (!gst_video_info_set_format(info, format, (guint)width, (guint)height)) return FALSE;
  GST_VIDEO_INFO_FPS_N(info) = rate_n;
  GST_VIDEO_INFO_FPS_D(info) = rate_d;
  return TRUE;
}

static GstCaps* gst_virtual_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
  GstCaps* caps = own_caps(GST_VIRTUAL_SRC(base));
  if (filter != NULL) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

/* The caps name no colorimetry, but a consumer may still ask for one: YUV
 * frames are made only in limited range with the BT.601 or BT.709 matrix. */
static gboolean colorimetry_supported(const GstVideoInfo* info) {
  if (!GST_VIDEO_INFO_IS_YUV(info)) return TRUE;
  const GstVideoColorimetry* c = &info->colorimetry;
  return c->range == GST_VIDEO_COLOR_RANGE_16_235 &&
         (c->matrix == GST_VIDEO_COLOR_MATRIX_BT601 || c->matrix == GST_VIDEO_COLOR_MATRIX_BT709);
}

/* Bayer caps as a video info of their size (GStreamer has no Bayer video
 * format), the pattern in *pattern; FALSE for caps of another kind. */
static gboolean bayer_info_from_caps(const GstCaps* caps, GstVideoInfo* info, const gchar** pattern) {
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  if (!gst_structure_has_name(structure, "video/x-bayer") ||
      !gst_structure_get_int(structure, "width", &width) ||
      !gst_structure_get_int(structure, "height", &height))
    return FALSE;
  *pattern = gst_structure_get_string(structure, "format");
  gst_video_info_init(info);
  return *pattern != NULL &&
         gst_video_info_set_format(info, GST_VIDEO_FORMAT_GRAY8, (guint)width, (guint)height);
}

static gboolean encode_h264_cycle(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 length);

/* The bar moves 8 pixels a frame, so the picture comes round again after
 * width / gcd(width, 8) frames. */
static guint64 picture_cycle(gint width) {
  guint64 step = 8;
  while (width % (gint)step != 0) step /= 2;
  return (guint64)width / step;
}

static gboolean gst_virtual_src_set_caps(GstBaseSrc* base, GstCaps* caps) {
  GstVirtualSrc* src = GST_VIRTUAL_SRC(base);
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(src);
  GstCaps* offered = own_caps(src);
  const gboolean ours = gst_caps_is_subset(caps, offered);
  gst_caps_unref(offered);

  GstVideoInfo info;
  const gchar* pattern = NULL;
  const gboolean jpeg = ours && compressed_info_from_caps(caps, "image/jpeg", GST_VIDEO_FORMAT_RGB, &info);
  const gboolean h264 =
      ours && !jpeg && compressed_info_from_caps(caps, "video/x-h264", GST_VIDEO_FORMAT_I420, &info);
  const gboolean usable = ours && (jpeg || h264 || bayer_info_from_caps(caps, &info, &pattern) ||
                                   (gst_video_info_from_caps(&info, caps) && colorimetry_supported(&info)));
  gint rate_n = 0, rate_d = 0;
  const gboolean timed =
      gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &rate_n, &rate_d) &&
      rate_d == 1 && rate_n >= 1;
  if (!usable || !timed) {
    GST_WARNING_OBJECT(src, "caps %" GST_PTR_FORMAT " are not the device's", caps);
    return FALSE;
  }
  g_free(priv->rgb);
  priv->rgb = g_malloc((gsize)info.width * (gsize)info.height * 3);
  g_free(priv->drawn);
  priv->drawn = g_malloc((gsize)info.width * (gsize)info.height * 3);
  gst_clear_buffer(&priv->converted);
  priv->have_converted = FALSE;
  priv->info = info;
  g_free(priv->bayer_pattern);
  priv->bayer_pattern = g_strdup(pattern);
  /* A Bayer row is one byte a pixel, padded to 4 bytes, as GRAY8's is. */
  priv->frame_bytes = info.size;
  priv->jpeg = jpeg;
  priv->h264 = h264;
  if (!sends_cycle(priv)) priv->converted = gst_buffer_new_allocate(NULL, priv->frame_bytes, NULL);
  priv->rate = rate_n;
  clear_cycle(priv);
  if (jpeg) {
    priv->cycle_length = picture_cycle(info.width);
    priv->cycle_frames = g_new0(GstBuffer*, priv->cycle_length);
  }
  if (h264 && !encode_h264_cycle(src, priv, picture_cycle(info.width))) return FALSE;
  GST_DEBUG_OBJECT(src, "negotiated %" GST_PTR_FORMAT, caps);
  return TRUE;
}

/* Free to choose, the unfixed source takes 640 x 480. The adjusting one then
 * cuts the width to a multiple of ADJUSTED_WIDTH_STEP, as libcamera gives vimc's
 * 636 x 480 for 640 x 480, whatever was asked. */
static GstCaps* gst_virtual_src_fixate(GstBaseSrc* base, GstCaps* caps) {
  caps = gst_caps_make_writable(caps);
  GstStructure* structure = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(structure, "width", 640);
  gst_structure_fixate_field_nearest_int(structure, "height", 480);
  caps = GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->fixate(base, caps);
  GstVirtualSrc* src = GST_VIRTUAL_SRC(base);
  const VirtualcamDeviceChoice choice = GST_VIRTUAL_SRC_GET_CLASS(src)->get_spec(src);
  int width = 0;
  structure = gst_caps_get_structure(caps, 0);
  if (choice.kind->behaviour == VIRTUALCAM_BEHAVIOUR_ADJUST &&
      gst_structure_get_int(structure, "width", &width) && width >= ADJUSTED_WIDTH_STEP) {
    gst_structure_set(structure, "width", G_TYPE_INT, width - width % ADJUSTED_WIDTH_STEP, NULL);
  }
  return caps;
}

/* A video buffer pool, so that each frame reuses memory already mapped. */
static gboolean gst_virtual_src_decide_allocation(GstBaseSrc* base, GstQuery* query) {
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(GST_VIRTUAL_SRC(base));
  if (sends_cycle(priv))
    return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->decide_allocation(base, query);
  GstBufferPool* pool = NULL;
  guint size = (guint)priv->frame_bytes, min = 0, max = 0;
  const gboolean update = gst_query_get_n_allocation_pools(query) > 0;
  if (update) {
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    size = MAX(size, (guint)priv->frame_bytes);
  }
  /* A video pool needs caps of a video format, which Bayer caps are not. */
  if (pool != NULL && priv->bayer_pattern != NULL && GST_IS_VIDEO_BUFFER_POOL(pool)) g_clear_object(&pool);
  if (pool == NULL) pool = priv->bayer_pattern != NULL ? gst_buffer_pool_new() : gst_video_buffer_pool_new();

  GstCaps* caps;
  gst_query_parse_allocation(query, &caps, NULL);
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, min, max);
  if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL))
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_set_config(pool, config);

  if (update)
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
  else
    gst_query_add_allocation_pool(query, pool, size, min, max);
  gst_object_unref(pool);

  return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->decide_allocation(base, query);
}

/* The number that frame @frame's counter shows: the frame number, or for a
 * source that sends a cycle, the frame's place in it; 16 bits of either. */
static guint64 counter_value(const GstVirtualSrcPrivate* priv, guint64 frame) {
  const gboolean cycle = (priv->jpeg || priv->h264) && priv->cycle_length > 0;
  return (cycle ? frame % priv->cycle_length : frame) & 0xFFFF;
}

/* Runs as the base class hands a frame on, after its wait on the clock: notes
 * the frame's counter and CLOCK_MONOTONIC in nanoseconds, one line each, so
 * that a reader of the screen can tell how long each frame took to show. The
 * counter is all a cycle's frames can carry in their pixels, so the time goes
 * here, and it is the moment the frame leaves, which its pixels, drawn before
 * the wait, could only have predicted. */
static GstPadProbeReturn note_handover(GstPad* pad, GstPadProbeInfo* info, gpointer user_data) {
  (void)pad;
  GstVirtualSrc* src = GST_VIRTUAL_SRC(user_data);
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(src);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const guint64 nanoseconds = (guint64)now.tv_sec * G_GUINT64_CONSTANT(1000000000) + (guint64)now.tv_nsec;
  gchar line[48];
  const gint length =
      g_snprintf(line, sizeof line, "%" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT "\n",
                 counter_value(priv, GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info))), nanoseconds);
  if (write(priv->handover_log, line, (size_t)length) != length)
    GST_WARNING_OBJECT(src, "could not write to the hand-over log: %s", g_strerror(errno));
  return GST_PAD_PROBE_OK;
}

static void open_handover_log(GstBaseSrc* base, GstVirtualSrcPrivate* priv) {
  const gchar* path = g_getenv("VIRTUALCAM_HANDOVER_LOG");
  if (path == NULL || *path == '\0') return;
  priv->handover_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (priv->handover_log < 0) {
    GST_WARNING_OBJECT(base, "cannot write to VIRTUALCAM_HANDOVER_LOG \"%s\": %s", path, g_strerror(errno));
    return;
  }
  priv->handover_probe =
      gst_pad_add_probe(GST_BASE_SRC_PAD(base), GST_PAD_PROBE_TYPE_BUFFER, note_handover, base, NULL);
}

/* After the streaming thread has stopped. */
static void close_handover_log(GstBaseSrc* base, GstVirtualSrcPrivate* priv) {
  if (priv->handover_probe != 0) gst_pad_remove_probe(GST_BASE_SRC_PAD(base), priv->handover_probe);
  priv->handover_probe = 0;
  if (priv->handover_log >= 0) close(priv->handover_log);
  priv->handover_log = -1;
}

static gboolean gst_virtual_src_start(GstBaseSrc* base) {
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(GST_VIRTUAL_SRC(base));
  priv->frame = 0;
  priv->next_pts = GST_CLOCK_TIME_NONE;
  open_handover_log(base, priv);
  return TRUE;
}

static gboolean gst_virtual_src_stop(GstBaseSrc* base) {
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(GST_VIRTUAL_SRC(base));
  close_handover_log(base, priv);
  g_clear_pointer(&priv->rgb, g_free);
  g_clear_pointer(&priv->drawn, g_free);
  gst_clear_buffer(&priv->converted);
  priv->have_converted = FALSE;
  g_clear_pointer(&priv->bayer_pattern, g_free);
  clear_cycle(priv);
  gst_video_info_init(&priv->info);
  priv->frame_bytes = 0;
  priv->jpeg = FALSE;
  priv->h264 = FALSE;
  priv->rate = 0;
  return TRUE;
}

/* The negotiated rate's frame time, or the device's before caps are set. */
static GstClockTime frame_duration(GstVirtualSrc* src) {
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(src);
  gint rate = priv->rate;
  if (rate < 1) rate = GST_VIRTUAL_SRC_GET_CLASS(src)->get_spec(src).frame_rate;
  return gst_util_uint64_scale_int(GST_SECOND, 1, rate);
}

/* Live: one frame of latency, the time it takes to "capture" one. */
static gboolean gst_virtual_src_query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    const GstClockTime duration = frame_duration(GST_VIRTUAL_SRC(base));
    gst_query_set_latency(query, TRUE, duration, duration);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->query(base, query);
}

/* The base class waits on the clock until each buffer's time comes. */
static void gst_virtual_src_get_times(GstBaseSrc* base, GstBuffer* buffer, GstClockTime* start,
                                      GstClockTime* end) {
  (void)base;
  *start = GST_BUFFER_PTS(buffer);
  *end = GST_CLOCK_TIME_IS_VALID(*start) ? *start + GST_BUFFER_DURATION(buffer) : GST_CLOCK_TIME_NONE;
}

/* The pipeline's running time now, or NONE without a clock. */
static GstClockTime running_time_now(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (clock == NULL) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  const GstClockTime base_time = gst_element_get_base_time(element);
  gst_object_unref(clock);
  return now > base_time ? now - base_time : 0;
}

/* Frames follow each other at the frame rate; a source that has fallen behind
 * the clock by more than a frame (the first frame, or after a stall) starts
 * again from now instead of delivering a backlog. */
static GstClockTime next_timestamp(GstVirtualSrc* src, GstVirtualSrcPrivate* priv) {
  const GstClockTime duration = frame_duration(src);
  const GstClockTime now = running_time_now(GST_ELEMENT(src));
  if (GST_CLOCK_TIME_IS_VALID(now)) {
    if (!GST_CLOCK_TIME_IS_VALID(priv->next_pts) || now > priv->next_pts + duration) priv->next_pts = now;
  } else if (!GST_CLOCK_TIME_IS_VALID(priv->next_pts)) {
    priv->next_pts = 0;
  }
  const GstClockTime pts = priv->next_pts;
  priv->next_pts += duration;
  return pts;
}

static VirtualcamMatrix matrix_of(const GstVideoInfo* info) {
  return info->colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? VIRTUALCAM_MATRIX_BT709
                                                                  : VIRTUALCAM_MATRIX_BT601;
}

/* Plane @index of @data (laid out as @info) from picture row @row and
 * column @column on. */
static VirtualcamPlane plane_at(const GstVideoInfo* info, guint8* data, guint index, gint row, gint column) {
  const gsize stride = (gsize)GST_VIDEO_INFO_PLANE_STRIDE(info, index);
  gsize column_bytes = (gsize)column;
  if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_YUY2) column_bytes = (gsize)column * 2;
  if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_BGR) column_bytes = (gsize)column * 3;
  if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_I420 && index > 0) column_bytes = (gsize)column / 2;
  VirtualcamPlane plane = {
      data + GST_VIDEO_INFO_PLANE_OFFSET(info, index) + stride * (gsize)row + column_bytes, stride};
  return plane;
}

/* Converts the part @rgb (@width x @rows, rows packed) of the picture at row
 * @row and column @column into @data. @row and @column are even, so that 4:2:2
 * and 4:2:0 chroma and the Bayer pattern start where the frame's do. */
static void convert_part(GstVirtualSrcPrivate* priv, const guint8* rgb, gint width, gint rows, guint8* data,
                         gint row, gint column) {
  const GstVideoInfo* info = &priv->info;
  if (priv->bayer_pattern != NULL) {
    virtualcam_convert_to_bayer(rgb, width, rows, priv->bayer_pattern, plane_at(info, data, 0, row, column));
    return;
  }
  const VirtualcamMatrix matrix = matrix_of(info);
  switch (GST_VIDEO_INFO_FORMAT(info)) {
    case GST_VIDEO_FORMAT_YUY2:
      virtualcam_convert_to_yuy2(rgb, width, rows, matrix, plane_at(info, data, 0, row, column));
      break;
    case GST_VIDEO_FORMAT_I420:
      virtualcam_convert_to_i420(rgb, width, rows, matrix, plane_at(info, data, 0, row, column),
                                 plane_at(info, data, 1, row / 2, column),
                                 plane_at(info, data, 2, row / 2, column));
      break;
    case GST_VIDEO_FORMAT_BGR:
      virtualcam_convert_to_bgr(rgb, width, rows, plane_at(info, data, 0, row, column));
      break;
    case GST_VIDEO_FORMAT_GRAY8:
      virtualcam_convert_to_gray(rgb, width, rows, plane_at(info, data, 0, row, column));
      break;
    default:
      g_assert_not_reached();
  }
}

/* Pixels are compared in blocks of this many. */
#define COMPARED_PIXELS 32

/* The columns [*first, *end) of picture row @row that differ from the frame
 * before, in whole blocks; false when none does. */
static gboolean changed_columns(const GstVirtualSrcPrivate* priv, gint row, gint* first, gint* end) {
  const gint width = priv->info.width;
  const gsize offset = (gsize)row * (gsize)width * 3;
  const guint8* now = priv->rgb + offset;
  const guint8* before = priv->drawn + offset;
  if (!priv->have_converted) {
    *first = 0;
    *end = width;
    return TRUE;
  }
  gint left = 0;
  while (left < width) {
    const gint pixels = MIN(COMPARED_PIXELS, width - left);
    if (memcmp(now + (gsize)left * 3, before + (gsize)left * 3, (gsize)pixels * 3) != 0) break;
    left += pixels;
  }
  if (left >= width) return FALSE;
  gint right = width;
  while (right > left) {
    const gint start = MAX(left, right - COMPARED_PIXELS);
    if (memcmp(now + (gsize)start * 3, before + (gsize)start * 3, (gsize)(right - start) * 3) != 0) break;
    right = start;
  }
  *first = left;
  *end = right;
  return TRUE;
}

/* Converts the part x [left, right), y [first, end) of @picture into the kept
 * frame @data, widened to even edges inside the frame, so that 4:2:2 and 4:2:0
 * chroma and the Bayer pattern start where the frame's do. */
static void convert_rect(GstVirtualSrcPrivate* priv, const guint8* picture, guint8* data, gint left,
                         gint first, gint right, gint end) {
  const gint width = priv->info.width, height = priv->info.height;
  left &= ~1;
  first &= ~1;
  if (right % 2 != 0 && right < width) right++;
  if (end % 2 != 0 && end < height) end++;
  if (left >= right || first >= end) return;
  /* The part's rows packed one after another, as the conversions read them. */
  const gint part_width = right - left, rows = end - first;
  if (part_width == width) {
    convert_part(priv, picture + (gsize)first * (gsize)width * 3, width, rows, data, first, 0);
    return;
  }
  guint8* part = g_malloc((gsize)part_width * (gsize)rows * 3);
  for (gint y = 0; y < rows; y++) {
    memcpy(part + (gsize)y * (gsize)part_width * 3,
           picture + ((gsize)(first + y) * (gsize)width + (gsize)left) * 3, (gsize)part_width * 3);
  }
  convert_part(priv, part, part_width, rows, data, first, left);
  g_free(part);
}

/* Brings the kept conversion up to the newly drawn picture: only the parts
 * that changed (all of snow) are converted again, each run of changed rows
 * over the columns any of them changed in. */
static gboolean update_conversion(GstVirtualSrc* src, GstVirtualSrcPrivate* priv) {
  GstMapInfo map;
  if (!gst_buffer_map(priv->converted, &map, GST_MAP_WRITE)) {
    GST_ELEMENT_ERROR(src, RESOURCE, WRITE, (NULL), ("could not map the kept frame"));
    return FALSE;
  }
  const gint height = priv->info.height;
  for (gint row = 0; row < height;) {
    gint left = 0, right = 0;
    if (!changed_columns(priv, row, &left, &right)) {
      row++;
      continue;
    }
    gint end = row + 1;
    gint next_left = 0, next_right = 0;
    while (end < height && changed_columns(priv, end, &next_left, &next_right)) {
      left = MIN(left, next_left);
      right = MAX(right, next_right);
      end++;
    }
    convert_rect(priv, priv->rgb, map.data, left, row, right, end);
    row = end + (end % 2);
  }
  gst_buffer_unmap(priv->converted, &map);
  /* The next frame is drawn over the older picture. */
  guint8* drawn = priv->drawn;
  priv->drawn = priv->rgb;
  priv->rgb = drawn;
  priv->have_converted = TRUE;
  return TRUE;
}

/* The subclass draws the next frame over the last one, in priv->drawn, and
 * names the parts it redrew: only those are converted again. */
static GstFlowReturn draw_and_convert_changes(GstVirtualSrc* src, GstVirtualSrcPrivate* priv) {
  VirtualcamRect changed[VIRTUALCAM_MAX_CHANGES];
  gsize n_changed = 0;
  const GstFlowReturn drawn = GST_VIRTUAL_SRC_GET_CLASS(src)->draw_changes(
      src, priv->frame, priv->drawn, priv->info.width, priv->info.height, changed, &n_changed);
  if (drawn != GST_FLOW_OK) return drawn;
  GstMapInfo map;
  if (!gst_buffer_map(priv->converted, &map, GST_MAP_WRITE)) {
    GST_ELEMENT_ERROR(src, RESOURCE, WRITE, (NULL), ("could not map the kept frame"));
    return GST_FLOW_ERROR;
  }
  for (gsize i = 0; i < n_changed; i++) {
    const VirtualcamRect part = changed[i];
    convert_rect(priv, priv->drawn, map.data, part.x0, part.y0, part.x1, part.y1);
  }
  gst_buffer_unmap(priv->converted, &map);
  return GST_FLOW_OK;
}

/* The kept conversion into @buffer, in @buffer's own layout. */
static gboolean copy_conversion(GstVirtualSrcPrivate* priv, GstBuffer* buffer) {
  if (priv->bayer_pattern != NULL) {
    if (gst_buffer_get_size(buffer) < priv->frame_bytes) return FALSE;
    GstMapInfo map;
    if (!gst_buffer_map(priv->converted, &map, GST_MAP_READ)) return FALSE;
    const gsize copied = gst_buffer_fill(buffer, 0, map.data, priv->frame_bytes);
    gst_buffer_unmap(priv->converted, &map);
    return copied == priv->frame_bytes;
  }
  GstVideoFrame from, to;
  if (!gst_video_frame_map(&from, &priv->info, priv->converted, GST_MAP_READ)) return FALSE;
  gboolean copied = FALSE;
  if (gst_video_frame_map(&to, &priv->info, buffer, GST_MAP_WRITE)) {
    /* Whole rows, up to the stride: gst_video_frame_copy leaves out the last
     * chroma byte of an odd-width YUY2 row. In these formats plane p holds
     * component p. */
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&to); plane++) {
      const gint from_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&from, plane);
      const gint to_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&to, plane);
      const guint8* source = GST_VIDEO_FRAME_PLANE_DATA(&from, plane);
      guint8* destination = GST_VIDEO_FRAME_PLANE_DATA(&to, plane);
      for (gint row = 0; row < GST_VIDEO_FRAME_COMP_HEIGHT(&from, plane); row++) {
        memcpy(destination + (gsize)row * (gsize)to_stride, source + (gsize)row * (gsize)from_stride,
               (gsize)MIN(from_stride, to_stride));
      }
    }
    copied = TRUE;
    gst_video_frame_unmap(&to);
  }
  gst_video_frame_unmap(&from);
  return copied;
}

static void stamp(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, GstBuffer* buffer) {
  GST_BUFFER_PTS(buffer) = next_timestamp(src, priv);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = frame_duration(src);
  GST_BUFFER_OFFSET(buffer) = priv->frame;
  GST_BUFFER_OFFSET_END(buffer) = priv->frame + 1;
  priv->frame++;
}

static GstFlowReturn gst_virtual_src_fill(GstPushSrc* push, GstBuffer* buffer) {
  GstVirtualSrc* src = GST_VIRTUAL_SRC(push);
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(src);
  if (priv->rgb == NULL) return GST_FLOW_NOT_NEGOTIATED;

  if (priv->have_converted && GST_VIRTUAL_SRC_GET_CLASS(src)->draw_changes != NULL) {
    const GstFlowReturn drawn = draw_and_convert_changes(src, priv);
    if (drawn != GST_FLOW_OK) return drawn;
  } else {
    const GstFlowReturn drawn = GST_VIRTUAL_SRC_GET_CLASS(src)->draw_frame(
        src, priv->frame, priv->rgb, priv->info.width, priv->info.height);
    if (drawn != GST_FLOW_OK) return drawn;
    if (!update_conversion(src, priv)) return GST_FLOW_ERROR;
  }
  if (!copy_conversion(priv, buffer)) {
    GST_ELEMENT_ERROR(src, RESOURCE, WRITE, (NULL), ("could not map the output buffer"));
    return GST_FLOW_ERROR;
  }
  stamp(src, priv, buffer);
  return GST_FLOW_OK;
}

/* Encodes frame @index of the Motion JPEG cycle into its place. */
static GstFlowReturn encode_jpeg_frame(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 index) {
  const gint width = priv->info.width, height = priv->info.height;
  const GstFlowReturn drawn =
      GST_VIRTUAL_SRC_GET_CLASS(src)->draw_frame(src, index, priv->rgb, width, height);
  if (drawn != GST_FLOW_OK) return drawn;
  size_t size = 0;
  guint8* jpeg = virtualcam_encode_jpeg(priv->rgb, width, height, &size);
  if (jpeg == NULL) {
    GST_ELEMENT_ERROR(src, STREAM, ENCODE, (NULL), ("could not encode a %dx%d JPEG", width, height));
    return GST_FLOW_ERROR;
  }
  priv->cycle_frames[index] = gst_buffer_new_wrapped_full(0, jpeg, size, 0, size, jpeg, free);
  return GST_FLOW_OK;
}

/* Frame @index of the picture drawn into a new I420 buffer, laid out as
 * priv->info; NULL after posting an element error. */
static GstBuffer* draw_i420_frame(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 index) {
  const gint width = priv->info.width, height = priv->info.height;
  if (GST_VIRTUAL_SRC_GET_CLASS(src)->draw_frame(src, index, priv->rgb, width, height) != GST_FLOW_OK)
    return NULL;
  GstBuffer* frame = gst_buffer_new_allocate(NULL, priv->info.size, NULL);
  GstMapInfo map;
  if (!gst_buffer_map(frame, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(frame);
    GST_ELEMENT_ERROR(src, RESOURCE, WRITE, (NULL), ("could not map a frame for the encoder"));
    return NULL;
  }
  convert_part(priv, priv->rgb, width, height, map.data, 0, 0);
  gst_buffer_unmap(frame, &map);
  return frame;
}

/* The frames 0 to @length - 1 through the encoder, each once, into
 * cycle_frames; FALSE after posting an element error. */
static gboolean encode_h264_cycle(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 length) {
  if (!virtualcam_h264_encoder_available()) {
    GST_ELEMENT_ERROR(src, CORE, MISSING_PLUGIN,
                      ("The H.264 camera needs the %s encoder: install %s.", VIRTUALCAM_H264_ENCODER,
                       VIRTUALCAM_H264_ENCODER_PACKAGE),
                      ("no %s in the registry", VIRTUALCAM_H264_ENCODER));
    return FALSE;
  }
  const gint64 began = g_get_monotonic_time();
  gchar* error = NULL;
  VirtualcamH264Encoder* encoder = virtualcam_h264_encoder_new(&priv->info, &error);
  gboolean pushed = encoder != NULL;
  for (guint64 index = 0; pushed && index < length; index++) {
    GstBuffer* frame = draw_i420_frame(src, priv, index);
    if (frame == NULL) {
      virtualcam_h264_encoder_free(encoder);
      return FALSE;
    }
    pushed = virtualcam_h264_encoder_push(encoder, frame, &error);
  }
  guint n_frames = 0;
  GstBuffer** frames = pushed ? virtualcam_h264_encoder_finish(encoder, &n_frames, &error) : NULL;
  virtualcam_h264_encoder_free(encoder);
  if (frames == NULL) {
    GST_ELEMENT_ERROR(src, STREAM, ENCODE, (NULL), ("could not encode the H.264 frames: %s", error));
    g_free(error);
    return FALSE;
  }
  priv->cycle_frames = frames;
  priv->cycle_length = n_frames;
  GST_INFO_OBJECT(src, "encoded the %u frames of the %dx%d H.264 cycle in %" G_GINT64_FORMAT " ms", n_frames,
                  priv->info.width, priv->info.height, (g_get_monotonic_time() - began) / 1000);
  return TRUE;
}

/* Motion JPEG and H.264: the cycle's frame, its memory shared; anything else:
 * a buffer from the pool, filled. */
static GstFlowReturn gst_virtual_src_create(GstBaseSrc* base, guint64 offset, guint size,
                                            GstBuffer** buffer) {
  GstVirtualSrc* src = GST_VIRTUAL_SRC(base);
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(src);
  if (!sends_cycle(priv))
    return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->create(base, offset, size, buffer);
  if (priv->cycle_frames == NULL) return GST_FLOW_NOT_NEGOTIATED;

  const guint64 index = priv->frame % priv->cycle_length;
  /* Only a Motion JPEG cycle has frames still to encode. */
  if (priv->cycle_frames[index] == NULL) {
    const GstFlowReturn made = encode_jpeg_frame(src, priv, index);
    if (made != GST_FLOW_OK) return made;
  }
  *buffer = gst_buffer_copy(priv->cycle_frames[index]);
  stamp(src, priv, *buffer);
  return GST_FLOW_OK;
}

static void gst_virtual_src_finalize(GObject* object) {
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(GST_VIRTUAL_SRC(object));
  g_free(priv->rgb);
  g_free(priv->drawn);
  gst_clear_buffer(&priv->converted);
  g_free(priv->bayer_pattern);
  clear_cycle(priv);
  G_OBJECT_CLASS(gst_virtual_src_parent_class)->finalize(object);
}

static void gst_virtual_src_class_init(GstVirtualSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
  GstPushSrcClass* push_class = GST_PUSH_SRC_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(gst_virtual_src_debug, "virtualsrc", 0, "virtual device source");

  object_class->finalize = gst_virtual_src_finalize;
  gst_element_class_add_static_pad_template(element_class, &src_template);
  base_class->get_caps = gst_virtual_src_get_caps;
  base_class->set_caps = gst_virtual_src_set_caps;
  base_class->fixate = gst_virtual_src_fixate;
  base_class->decide_allocation = gst_virtual_src_decide_allocation;
  base_class->start = gst_virtual_src_start;
  base_class->stop = gst_virtual_src_stop;
  base_class->query = gst_virtual_src_query;
  base_class->get_times = gst_virtual_src_get_times;
  base_class->create = gst_virtual_src_create;
  push_class->fill = gst_virtual_src_fill;
}

static void gst_virtual_src_init(GstVirtualSrc* src) {
  GstVirtualSrcPrivate* priv = gst_virtual_src_get_instance_private(src);
  gst_video_info_init(&priv->info);
  priv->next_pts = GST_CLOCK_TIME_NONE;
  priv->handover_log = -1;
  gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}
