/*
 * Runs a live push source whose pictures a subclass paints: its get_spec decides the caps on
 * offer, its draw_frame and draw_changes fill an RGB picture. Negotiation in set_caps settles
 * size, rate and format and allocates the buffers that streaming needs. Raw and Bayer frames then
 * pass through fill, which draws, converts into priv->converted and copies that to a pool buffer.
 * Motion JPEG and H.264 frames come from a repeating cycle of encoded buffers, handed out by
 * create. The picture buffers and the cycle are replaced when new caps are accepted, and released
 * by stop or finalize.
 */
#include "gstvirtualsrc.h"

#include "gstvirtualsrc_caps.h"
#include "gstvirtualsrc_changes.h"
#include "gstvirtualsrc_encoding.h"
#include "gstvirtualsrc_private.h"
#include "gstvirtualsrc_timing.h"

GST_DEBUG_CATEGORY(gst_virtual_src_debug);

/* The adjusting source's widths are multiples of this. */
#define ADJUSTED_WIDTH_STEP 12

/* A subclass must set get_spec and draw_frame, which are called here without a check; draw_changes
   may stay NULL, and then each frame is drawn whole. */
G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(GstVirtualSrc, gst_virtual_src, GST_TYPE_PUSH_SRC)

GstVirtualSrcPrivate* virtual_src_private(GstVirtualSrc* src) {
  return gst_virtual_src_get_instance_private(src);
}

#define RAW_CAPS GST_VIDEO_CAPS_MAKE("{ YUY2, I420, BGR, GRAY8 }")
#define BAYER_CAPS                                                                             \
  "video/x-bayer, format = (string) { bggr, gbrg, grbg, rggb }, width = " GST_VIDEO_SIZE_RANGE \
  ", height = " GST_VIDEO_SIZE_RANGE ", framerate = " GST_VIDEO_FPS_RANGE
#define H264_CAPS "video/x-h264, stream-format = (string) byte-stream, alignment = (string) au"

/* The template covers the formats of all kinds together; get_caps narrows them to those of the
   chosen one. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(RAW_CAPS "; " BAYER_CAPS "; image/jpeg; " H264_CAPS));

/* Asks the subclass anew on each call, so the caps follow a kind that was changed while stopped.
   The caller owns the result. */
static GstCaps* own_caps(GstVirtualSrc* src) {
  const VirtualcamDeviceChoice choice = GST_VIRTUAL_SRC_GET_CLASS(src)->get_spec(src);
  return gst_virtual_src_caps_for_choice(&choice);
}

/* Whether frames are sent from the cycle, not drawn afresh. */
static gboolean sends_cycle(const GstVirtualSrcPrivate* priv) { return priv->jpeg || priv->h264; }

static GstCaps* gst_virtual_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
  GstCaps* caps = own_caps(GST_VIRTUAL_SRC(base));
  if (filter != NULL) {
    /* With the filter first and INTERSECT_FIRST, the result keeps the filter's order, so the
       caller's preference decides among the formats both sides have. */
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

/* Every check on the caps comes before the first change to priv, so caps refused by those checks
   leave the earlier negotiation in force. */
static gboolean gst_virtual_src_set_caps(GstBaseSrc* base, GstCaps* caps) {
  GstVirtualSrc* src = GST_VIRTUAL_SRC(base);
  GstVirtualSrcPrivate* priv = virtual_src_private(src);
  GstCaps* offered = own_caps(src);
  /* The pad template admits sizes and formats that the chosen device may not offer, so the caps
     are held against the device's own. */
  const gboolean ours = gst_caps_is_subset(caps, offered);
  gst_caps_unref(offered);

  GstVideoInfo info;
  const gchar* pattern = NULL;
  const gboolean jpeg =
      ours && virtual_src_compressed_info_from_caps(caps, "image/jpeg", GST_VIDEO_FORMAT_RGB, &info);
  const gboolean h264 =
      ours && !jpeg &&
      virtual_src_compressed_info_from_caps(caps, "video/x-h264", GST_VIDEO_FORMAT_I420, &info);
  /* The order of the parsers matters: they share one info, and the first to accept the caps is the
     last to run, so info holds its result. The pattern stays NULL unless the Bayer parser was
     reached. */
  const gboolean usable =
      ours && (jpeg || h264 || virtual_src_bayer_info_from_caps(caps, &info, &pattern) ||
               (gst_video_info_from_caps(&info, caps) && virtual_src_colorimetry_supported(&info)));
  gint rate_n = 0, rate_d = 0;
  /* Only whole rates pass: 30/1 does, 30000/1001 fails on the denominator and the variable rate
     0/1 on the numerator. */
  const gboolean timed =
      gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &rate_n, &rate_d) &&
      rate_d == 1 && rate_n >= 1;
  if (!usable || !timed) {
    GST_WARNING_OBJECT(src, "caps %" GST_PTR_FORMAT " are not the device's", caps);
    return FALSE;
  }
  g_free(priv->rgb);
  /* Three bytes a pixel without row padding, so 640 x 480 takes 921600 bytes. The casts make the
     product a gsize, where a gint could overflow. */
  priv->rgb = g_malloc((gsize)info.width * (gsize)info.height * 3);
  g_free(priv->drawn);
  priv->drawn = g_malloc((gsize)info.width * (gsize)info.height * 3);
  gst_clear_buffer(&priv->converted);
  /* The old conversion had the old size and format. With this cleared, the next fill draws a whole
     frame instead of changes to a picture that is gone. */
  priv->have_converted = FALSE;
  priv->info = info;
  g_free(priv->bayer_pattern);
  /* g_strdup(NULL) gives NULL, so bayer_pattern is NULL for the other formats; decide_allocation
     tells Bayer by that. */
  priv->bayer_pattern = g_strdup(pattern);
  /* A Bayer row is one byte a pixel, padded to 4 bytes, as GRAY8's is. */
  priv->frame_bytes = info.size;
  priv->jpeg = jpeg;
  priv->h264 = h264;
  /* Cycle formats never reach fill, so they need no conversion buffer. */
  if (!sends_cycle(priv)) priv->converted = gst_buffer_new_allocate(NULL, priv->frame_bytes, NULL);
  priv->rate = rate_n;
  virtual_src_clear_cycle(priv);
  if (jpeg) {
    priv->cycle_length = virtual_src_picture_cycle(info.width);
    /* The slots start as NULL. The create method encodes a JPEG frame when its slot first comes
       up, and later rounds reuse it. */
    priv->cycle_frames = g_new0(GstBuffer*, priv->cycle_length);
  }
  /* Unlike JPEG, the whole H.264 cycle is encoded here, before the first frame is sent, and a
     failure refuses the caps. */
  if (h264 && !virtual_src_encode_h264_cycle(src, priv, virtual_src_picture_cycle(info.width))) return FALSE;
  GST_DEBUG_OBJECT(src, "negotiated %" GST_PTR_FORMAT, caps);
  return TRUE;
}

/* Free to choose, the unfixed source takes 640 x 480. The adjusting one then
 * cuts the width to a multiple of ADJUSTED_WIDTH_STEP, as libcamera gives vimc's
 * 636 x 480 for 640 x 480, whatever was asked. */
static GstCaps* gst_virtual_src_fixate(GstBaseSrc* base, GstCaps* caps) {
  caps = gst_caps_make_writable(caps);
  GstStructure* structure = gst_caps_get_structure(caps, 0);
  /* Done before the parent's fixate, which would take the smallest value of a range. A size that
     is already fixed stays as it is. */
  gst_structure_fixate_field_nearest_int(structure, "width", 640);
  gst_structure_fixate_field_nearest_int(structure, "height", 480);
  caps = GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->fixate(base, caps);
  GstVirtualSrc* src = GST_VIRTUAL_SRC(base);
  const VirtualcamDeviceChoice choice = GST_VIRTUAL_SRC_GET_CLASS(src)->get_spec(src);
  int width = 0;
  /* The parent's fixate may hand back other caps, so the earlier structure pointer must not be
     used any more. */
  structure = gst_caps_get_structure(caps, 0);
  if (choice.kind->behaviour == VIRTUALCAM_BEHAVIOUR_ADJUST &&
      gst_structure_get_int(structure, "width", &width) && width >= ADJUSTED_WIDTH_STEP) {
    /* Rounds down: 320 leaves a remainder of 8 and becomes 312, while 636 stays. The check for at
       least one step keeps a small width from becoming 0. */
    gst_structure_set(structure, "width", G_TYPE_INT, width - width % ADJUSTED_WIDTH_STEP, NULL);
  }
  return caps;
}

/* A video buffer pool, so that each frame reuses memory already mapped. */
static gboolean gst_virtual_src_decide_allocation(GstBaseSrc* base, GstQuery* query) {
  GstVirtualSrcPrivate* priv = virtual_src_private(GST_VIRTUAL_SRC(base));
  /* Encoded frames bring their own memory, so no pool is set up for them here. */
  if (sends_cycle(priv))
    return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->decide_allocation(base, query);
  GstBufferPool* pool = NULL;
  guint size = (guint)priv->frame_bytes, min = 0, max = 0;
  /* An allocation entry may carry sizes but no pool, so whether to update the entry and whether a
     pool exists are tested separately. */
  const gboolean update = gst_query_get_n_allocation_pools(query) > 0;
  if (update) {
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    /* Downstream may ask for larger buffers, but they never get smaller than one frame. */
    size = MAX(size, (guint)priv->frame_bytes);
  }
  /* A video pool needs caps of a video format, which Bayer caps are not. */
  if (pool != NULL && priv->bayer_pattern != NULL && GST_IS_VIDEO_BUFFER_POOL(pool)) g_clear_object(&pool);
  /* The pool is NULL here when none was offered, when the entry had none, or when a video pool was
     dropped for Bayer. */
  if (pool == NULL) pool = priv->bayer_pattern != NULL ? gst_buffer_pool_new() : gst_video_buffer_pool_new();

  GstCaps* caps;
  /* These caps still belong to the query and are not unreferenced here. */
  gst_query_parse_allocation(query, &caps, NULL);
  /* The config is a copy that is ours to change until gst_buffer_pool_set_config() takes ownership
     of it; it must not be freed or used after that. */
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, min, max);
  if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL))
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_set_config(pool, config);

  if (update)
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
  else
    gst_query_add_allocation_pool(query, pool, size, min, max);
  /* The query holds its own reference to the pool by now. */
  gst_object_unref(pool);

  /* The base class reads the pool back from the query, so the entry must be in place before this
     call. */
  return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->decide_allocation(base, query);
}

/* Each start counts frames from 0 again, so an unplugging camera gets its full number of frames on
   every run. Picture buffers wait for set_caps, which knows the size. */
static gboolean gst_virtual_src_start(GstBaseSrc* base) {
  GstVirtualSrcPrivate* priv = virtual_src_private(GST_VIRTUAL_SRC(base));
  priv->frame = 0;
  priv->next_pts = GST_CLOCK_TIME_NONE;
  virtual_src_open_handover_log(base, priv);
  return TRUE;
}

/* Puts priv back to its state before negotiation: with rgb NULL, fill answers NOT_NEGOTIATED until
   set_caps has run again. */
static gboolean gst_virtual_src_stop(GstBaseSrc* base) {
  GstVirtualSrcPrivate* priv = virtual_src_private(GST_VIRTUAL_SRC(base));
  virtual_src_close_handover_log(base, priv);
  g_clear_pointer(&priv->rgb, g_free);
  g_clear_pointer(&priv->drawn, g_free);
  gst_clear_buffer(&priv->converted);
  priv->have_converted = FALSE;
  g_clear_pointer(&priv->bayer_pattern, g_free);
  virtual_src_clear_cycle(priv);
  gst_video_info_init(&priv->info);
  priv->frame_bytes = 0;
  priv->jpeg = FALSE;
  priv->h264 = FALSE;
  priv->rate = 0;
  return TRUE;
}

/* Live: one frame of latency, the time it takes to "capture" one. */
static gboolean gst_virtual_src_query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    const GstClockTime duration = virtual_src_frame_duration(GST_VIRTUAL_SRC(base));
    /* The least and the greatest latency are equal, both 40 ms at 25 frames a second, as no more
       than one frame is held back. */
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

/* Draws into rgb, brings priv->converted up to date and copies it out. The conversion is kept
   apart from the output because a pool buffer may hold any older frame, so changes alone could not
   be applied to it. */
static GstFlowReturn gst_virtual_src_fill(GstPushSrc* push, GstBuffer* buffer) {
  GstVirtualSrc* src = GST_VIRTUAL_SRC(push);
  GstVirtualSrcPrivate* priv = virtual_src_private(src);
  if (priv->rgb == NULL) return GST_FLOW_NOT_NEGOTIATED;

  /* Drawing only changes needs a finished conversion to build on, so the first frame after
     set_caps takes the other branch. */
  if (priv->have_converted && GST_VIRTUAL_SRC_GET_CLASS(src)->draw_changes != NULL) {
    const GstFlowReturn drawn = virtual_src_draw_and_convert_changes(src, priv);
    if (drawn != GST_FLOW_OK) return drawn;
  } else {
    const GstFlowReturn drawn = GST_VIRTUAL_SRC_GET_CLASS(src)->draw_frame(
        src, priv->frame, priv->rgb, priv->info.width, priv->info.height);
    /* The subclass's result is passed on with no further error message; the unplugging camera, for
       one, has already posted its own. */
    if (drawn != GST_FLOW_OK) return drawn;
    if (!virtual_src_update_conversion(src, priv)) return GST_FLOW_ERROR;
  }
  if (!virtual_src_copy_conversion(priv, buffer)) {
    GST_ELEMENT_ERROR(src, RESOURCE, WRITE, (NULL), ("could not map the output buffer"));
    return GST_FLOW_ERROR;
  }
  virtual_src_stamp(src, priv, buffer);
  return GST_FLOW_OK;
}

/* Motion JPEG and H.264: the cycle's frame, its memory shared; anything else:
 * a buffer from the pool, filled. */
static GstFlowReturn gst_virtual_src_create(GstBaseSrc* base, guint64 offset, guint size,
                                            GstBuffer** buffer) {
  GstVirtualSrc* src = GST_VIRTUAL_SRC(base);
  GstVirtualSrcPrivate* priv = virtual_src_private(src);
  if (!sends_cycle(priv))
    return GST_BASE_SRC_CLASS(gst_virtual_src_parent_class)->create(base, offset, size, buffer);
  /* This check also comes before the modulo below, which needs a cycle length above 0. */
  if (priv->cycle_frames == NULL) return GST_FLOW_NOT_NEGOTIATED;

  /* The cycle repeats for as long as the stream runs: with a length of 30, frame 65 sends slot 5. */
  const guint64 index = priv->frame % priv->cycle_length;
  /* Only a Motion JPEG cycle has frames still to encode. */
  if (priv->cycle_frames[index] == NULL) {
    const GstFlowReturn made = virtual_src_encode_jpeg_frame(src, priv, index);
    if (made != GST_FLOW_OK) return made;
  }
  *buffer = gst_buffer_copy(priv->cycle_frames[index]);
  /* The stamp goes on the copy, which has its own timestamps over the shared memory, so the frame
     kept in the cycle is not altered. */
  virtual_src_stamp(src, priv, *buffer);
  return GST_FLOW_OK;
}

/* Frees what a source that was never stopped still holds; after a stop these pointers are NULL, so
   nothing is freed twice. */
static void gst_virtual_src_finalize(GObject* object) {
  GstVirtualSrcPrivate* priv = virtual_src_private(GST_VIRTUAL_SRC(object));
  g_free(priv->rgb);
  g_free(priv->drawn);
  gst_clear_buffer(&priv->converted);
  g_free(priv->bayer_pattern);
  virtual_src_clear_cycle(priv);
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
  /* This create sees each request first and passes only raw and Bayer ones to the parent, which
     calls the fill set below. */
  base_class->create = gst_virtual_src_create;
  push_class->fill = gst_virtual_src_fill;
}

/* The private struct starts zeroed, so only fields whose resting value is not plain zero are set. */
static void gst_virtual_src_init(GstVirtualSrc* src) {
  GstVirtualSrcPrivate* priv = virtual_src_private(src);
  gst_video_info_init(&priv->info);
  priv->next_pts = GST_CLOCK_TIME_NONE;
  priv->handover_log = -1;
  /* Being live, the source delivers nothing while paused; the time format lets the base class use
     the buffer times from get_times. */
  gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}
