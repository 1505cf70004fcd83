#include "virtualcam_h264.h"

struct _VirtualcamH264Encoder {
  GstElement* element; /* the encoder, PLAYING on its own, outside any pipeline */
  GstBus* bus;         /* the encoder's messages, read for the text of its errors */
  GstPad* feed;        /* pushes the raw frames into the encoder's sink pad */
  GstPad* collect;     /* takes what the encoder's src pad pushes */
  GPtrArray* frames;   /* the access units collected, in order */
  guint pushed;        /* frames pushed in */
  GstClockTime duration;
};

static GstStaticPadTemplate feed_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw, format=I420"));
static GstStaticPadTemplate collect_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream, alignment=(string)au"));

gboolean virtualcam_h264_encoder_available(void) {
  GstElementFactory* factory = gst_element_factory_find(VIRTUALCAM_H264_ENCODER);
  if (factory == NULL) return FALSE;
  gst_object_unref(factory);
  return TRUE;
}

/* The encoder pushes from the thread that pushed the frame in, so the frames
 * collect in order without a lock. */
static GstFlowReturn collect_frame(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  (void)parent;
  VirtualcamH264Encoder* encoder = gst_pad_get_element_private(pad);
  g_ptr_array_add(encoder->frames, buffer);
  return GST_FLOW_OK;
}

/* The encoder's events (its caps and segment) need nothing done with them. */
static gboolean take_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  (void)pad;
  (void)parent;
  gst_event_unref(event);
  return TRUE;
}

/* @what, followed by the encoder's own error when it posted one. Transfer
 * full. */
static gchar* describe_failure(VirtualcamH264Encoder* encoder, const gchar* what) {
  GstMessage* message = gst_bus_pop_filtered(encoder->bus, GST_MESSAGE_ERROR);
  if (message == NULL) return g_strdup(what);
  GError* error = NULL;
  gst_message_parse_error(message, &error, NULL);
  gchar* text = g_strdup_printf("%s: %s", what, error->message);
  g_error_free(error);
  gst_message_unref(message);
  return text;
}

static void unlink_peer(GstPad* pad) {
  GstPad* peer = gst_pad_get_peer(pad);
  if (peer == NULL) return;
  if (GST_PAD_IS_SRC(pad))
    gst_pad_unlink(pad, peer);
  else
    gst_pad_unlink(peer, pad);
  gst_object_unref(peer);
}

/* Links our @pad to the encoder's pad @name. */
static gboolean link_to_encoder(VirtualcamH264Encoder* encoder, GstPad* pad, const gchar* name) {
  GstPad* encoder_pad = gst_element_get_static_pad(encoder->element, name);
  if (encoder_pad == NULL) return FALSE;
  const GstPadLinkReturn linked =
      GST_PAD_IS_SRC(pad) ? gst_pad_link(pad, encoder_pad) : gst_pad_link(encoder_pad, pad);
  gst_object_unref(encoder_pad);
  return linked == GST_PAD_LINK_OK;
}

/* The events a stream of raw frames laid out as @info starts with. */
static gboolean start_stream(VirtualcamH264Encoder* encoder, const GstVideoInfo* info) {
  if (!gst_pad_push_event(encoder->feed, gst_event_new_stream_start("virtualcam-h264-cycle"))) return FALSE;
  GstCaps* caps = gst_video_info_to_caps(info);
  if (caps == NULL) return FALSE;
  GstEvent* caps_event = gst_event_new_caps(caps);
  gst_caps_unref(caps);
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  return gst_pad_push_event(encoder->feed, caps_event) &&
         gst_pad_push_event(encoder->feed, gst_event_new_segment(&segment));
}

VirtualcamH264Encoder* virtualcam_h264_encoder_new(const GstVideoInfo* info, gchar** error) {
  GstElement* element = gst_element_factory_make(VIRTUALCAM_H264_ENCODER, NULL);
  if (element == NULL) {
    *error = g_strdup_printf("no %s: install %s", VIRTUALCAM_H264_ENCODER, VIRTUALCAM_H264_ENCODER_PACKAGE);
    return NULL;
  }
  VirtualcamH264Encoder* encoder = g_new0(VirtualcamH264Encoder, 1);
  encoder->element = gst_object_ref_sink(element);
  encoder->bus = gst_bus_new();
  gst_element_set_bus(element, encoder->bus);
  encoder->frames = g_ptr_array_new_with_free_func((GDestroyNotify)gst_buffer_unref);
  encoder->duration =
      gst_util_uint64_scale_int(GST_SECOND, GST_VIDEO_INFO_FPS_D(info), GST_VIDEO_INFO_FPS_N(info));
  /* A high bit rate keeps the test picture's edges and colours; an IDR frame
   * every second lets a decoder join within the cycle too. */
  gst_util_set_object_arg(G_OBJECT(element), "bitrate", "8000000");
  gst_util_set_object_arg(G_OBJECT(element), "gop-size", "30");
  gst_util_set_object_arg(G_OBJECT(element), "complexity", "low");

  encoder->feed = gst_object_ref_sink(gst_pad_new_from_static_template(&feed_template, "src"));
  encoder->collect = gst_object_ref_sink(gst_pad_new_from_static_template(&collect_template, "sink"));
  gst_pad_set_element_private(encoder->collect, encoder);
  gst_pad_set_chain_function(encoder->collect, collect_frame);
  gst_pad_set_event_function(encoder->collect, take_event);

  const gchar* failure = NULL;
  if (!link_to_encoder(encoder, encoder->feed, "sink") || !link_to_encoder(encoder, encoder->collect, "src"))
    failure = "could not link to the encoder";
  else if (!gst_pad_set_active(encoder->collect, TRUE) || !gst_pad_set_active(encoder->feed, TRUE))
    failure = "could not activate the encoder's pads";
  else if (gst_element_set_state(element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    failure = "the encoder did not start";
  else if (!start_stream(encoder, info))
    failure = "the encoder refused the stream";
  if (failure != NULL) {
    *error = describe_failure(encoder, failure);
    virtualcam_h264_encoder_free(encoder);
    return NULL;
  }
  return encoder;
}

gboolean virtualcam_h264_encoder_push(VirtualcamH264Encoder* encoder, GstBuffer* frame, gchar** error) {
  frame = gst_buffer_make_writable(frame);
  GST_BUFFER_PTS(frame) = encoder->pushed * encoder->duration;
  GST_BUFFER_DURATION(frame) = encoder->duration;
  const GstFlowReturn flow = gst_pad_push(encoder->feed, frame);
  if (flow != GST_FLOW_OK) {
    gchar* what = g_strdup_printf("frame %u: %s", encoder->pushed, gst_flow_get_name(flow));
    *error = describe_failure(encoder, what);
    g_free(what);
    return FALSE;
  }
  encoder->pushed++;
  return TRUE;
}

/* openh264enc hands out each access unit before the push of its frame
 * returns, so all are in without draining. An EOS would only have the library
 * print an error on stderr when the encoder asks it for more. */
GstBuffer** virtualcam_h264_encoder_finish(VirtualcamH264Encoder* encoder, guint* n_frames, gchar** error) {
  if (encoder->pushed == 0 || encoder->frames->len != encoder->pushed) {
    *error = g_strdup_printf("%u access units for %u frames", encoder->frames->len, encoder->pushed);
    return NULL;
  }
  if (GST_BUFFER_FLAG_IS_SET(g_ptr_array_index(encoder->frames, 0), GST_BUFFER_FLAG_DELTA_UNIT)) {
    *error = g_strdup("the first access unit is not a keyframe");
    return NULL;
  }
  *n_frames = encoder->frames->len;
  return (GstBuffer**)g_ptr_array_steal(encoder->frames, NULL);
}

void virtualcam_h264_encoder_free(VirtualcamH264Encoder* encoder) {
  if (encoder == NULL) return;
  gst_element_set_state(encoder->element, GST_STATE_NULL);
  gst_pad_set_active(encoder->feed, FALSE);
  gst_pad_set_active(encoder->collect, FALSE);
  unlink_peer(encoder->feed);
  unlink_peer(encoder->collect);
  gst_object_unref(encoder->feed);
  gst_object_unref(encoder->collect);
  /* Messages left on the bus hold the encoder: the bus goes first. */
  gst_element_set_bus(encoder->element, NULL);
  gst_object_unref(encoder->bus);
  gst_object_unref(encoder->element);
  g_ptr_array_unref(encoder->frames);
  g_free(encoder);
}
