#include "gstvirtualcamsrc.h"

#include <stdio.h>

#include "virtualcam_picture.h"

GST_DEBUG_CATEGORY_STATIC(gst_virtual_cam_src_debug);
#define GST_CAT_DEFAULT gst_virtual_cam_src_debug

#define DEFAULT_KIND "camera"
/* The longest the late-failing camera waits at a time (see wait_and_fail_late). */
#define LATE_WAIT_SLICE (100 * GST_MSECOND)

struct _GstVirtualCamSrc {
  GstVirtualSrc parent;
  /* Guarded by the object lock. */
  gchar* kind_token;
  VirtualcamDeviceChoice entry;
  /* The late-failing camera's wait, while it waits. */
  GstClockID late_wait;
};

G_DEFINE_TYPE(GstVirtualCamSrc, gst_virtual_cam_src, GST_TYPE_VIRTUAL_SRC)

enum { PROP_0, PROP_KIND };

static VirtualcamDeviceChoice current_spec(GstVirtualCamSrc* src) {
  GST_OBJECT_LOCK(src);
  const VirtualcamDeviceChoice entry = src->entry;
  GST_OBJECT_UNLOCK(src);
  return entry;
}

static VirtualcamDeviceChoice gst_virtual_cam_src_get_spec(GstVirtualSrc* base) {
  return current_spec(GST_VIRTUAL_CAM_SRC(base));
}

/* FALSE, after posting the error, once the unplugging camera's frames are up. */
static gboolean still_plugged(GstVirtualSrc* base, guint64 frame) {
  const VirtualcamDeviceChoice entry = current_spec(GST_VIRTUAL_CAM_SRC(base));
  if (entry.kind->behaviour != VIRTUALCAM_BEHAVIOUR_UNPLUG || frame < entry.unplug_after) return TRUE;
  GST_ELEMENT_ERROR(base, RESOURCE, READ, ("Device was unplugged"),
                    ("stopped after %" G_GUINT64_FORMAT " frames", frame));
  return FALSE;
}

static GstFlowReturn gst_virtual_cam_src_draw_frame(GstVirtualSrc* base, guint64 frame, guint8* rgb,
                                                    gint width, gint height) {
  if (!still_plugged(base, frame)) return GST_FLOW_ERROR;
  virtualcam_draw_test_picture(rgb, width, height, frame);
  return GST_FLOW_OK;
}

static GstFlowReturn gst_virtual_cam_src_draw_changes(GstVirtualSrc* base, guint64 frame, guint8* rgb,
                                                      gint width, gint height, VirtualcamRect* changed,
                                                      gsize* n_changed) {
  if (!still_plugged(base, frame)) return GST_FLOW_ERROR;
  *n_changed = virtualcam_draw_test_picture_changes(rgb, width, height, frame, changed);
  return GST_FLOW_OK;
}

/* The late-failing camera: waits VIRTUALCAM_LATE_FAIL_MS of running time,
 * then fails as a driver whose stream dies before it delivers. A pause stops
 * the count. The base class may unlock create when the camera pauses
 * (GStreamer 1.26 does, 1.22 does not); returning FLUSHING then would stop the
 * stream for good should the camera play again before the base class saw the
 * return. So the wait goes on, as the base class asks of a source that syncs
 * to the clock itself: gst_base_src_wait_playing() blocks while paused and
 * tells a stop (FLUSHING) from a pause. The wait is cut into slices, so that a
 * stop whose unlock came before the wait began is seen within one. */
static GstFlowReturn wait_and_fail_late(GstVirtualCamSrc* src) {
  for (;;) {
    const GstFlowReturn playing = gst_base_src_wait_playing(GST_BASE_SRC(src));
    if (playing != GST_FLOW_OK) return playing;
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(src));
    if (clock == NULL) return GST_FLOW_FLUSHING;
    const GstClockTime deadline =
        gst_element_get_base_time(GST_ELEMENT(src)) + VIRTUALCAM_LATE_FAIL_MS * GST_MSECOND;
    const GstClockTime now = gst_clock_get_time(clock);
    if (now >= deadline) {
      gst_object_unref(clock);
      GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Device stopped before its first frame"),
                        ("the virtual camera that fails late never delivers a frame"));
      return GST_FLOW_ERROR;
    }
    GstClockID wait = gst_clock_new_single_shot_id(clock, MIN(deadline, now + LATE_WAIT_SLICE));
    gst_object_unref(clock);
    GST_OBJECT_LOCK(src);
    src->late_wait = wait;
    GST_OBJECT_UNLOCK(src);
    gst_clock_id_wait(wait, NULL);
    GST_OBJECT_LOCK(src);
    src->late_wait = NULL;
    GST_OBJECT_UNLOCK(src);
    gst_clock_id_unref(wait);
  }
}

static GstFlowReturn gst_virtual_cam_src_create(GstBaseSrc* base, guint64 offset, guint size,
                                                GstBuffer** buffer) {
  GstVirtualCamSrc* src = GST_VIRTUAL_CAM_SRC(base);
  if (current_spec(src).kind->behaviour == VIRTUALCAM_BEHAVIOUR_LATE_FAIL) return wait_and_fail_late(src);
  return GST_BASE_SRC_CLASS(gst_virtual_cam_src_parent_class)->create(base, offset, size, buffer);
}

static gboolean gst_virtual_cam_src_unlock(GstBaseSrc* base) {
  GstVirtualCamSrc* src = GST_VIRTUAL_CAM_SRC(base);
  GST_OBJECT_LOCK(src);
  if (src->late_wait != NULL) gst_clock_id_unschedule(src->late_wait);
  GST_OBJECT_UNLOCK(src);
  return TRUE;
}

/* Appends what happened ("open", ...) and the kind to the file
 * VIRTUALCAM_OPEN_LOG names, when it names one. */
static void note_in_open_log(GstElement* element, const char* what) {
  const gchar* path = g_getenv("VIRTUALCAM_OPEN_LOG");
  if (path == NULL || *path == '\0') return;
  FILE* log = fopen(path, "a");
  if (log == NULL) {
    GST_WARNING_OBJECT(element, "cannot write to VIRTUALCAM_OPEN_LOG \"%s\"", path);
    return;
  }
  fprintf(log, "%s %s\n", what, current_spec(GST_VIRTUAL_CAM_SRC(element)).kind->token);
  fclose(log);
}

/* A camera opens going from NULL to READY, starts from READY to PAUSED, plays
 * from PAUSED to PLAYING, and pauses, stops and closes on the way back, as a
 * real one does. */
static const char* open_log_word(GstStateChange transition) {
  switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
      return "open";
    case GST_STATE_CHANGE_READY_TO_PAUSED:
      return "start";
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING:
      return "play";
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
      return "pause";
    case GST_STATE_CHANGE_PAUSED_TO_READY:
      return "stop";
    case GST_STATE_CHANGE_READY_TO_NULL:
      return "close";
    default:
      return NULL;
  }
}

static GstStateChangeReturn gst_virtual_cam_src_change_state(GstElement* element, GstStateChange transition) {
  const VirtualcamBehaviour behaviour = current_spec(GST_VIRTUAL_CAM_SRC(element)).kind->behaviour;
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    if (behaviour == VIRTUALCAM_BEHAVIOUR_BUSY) {
      GST_ELEMENT_ERROR(element, RESOURCE, BUSY, ("Device is busy"), ("the virtual busy camera never opens"));
      return GST_STATE_CHANGE_FAILURE;
    }
    if (behaviour == VIRTUALCAM_BEHAVIOUR_SLOW) g_usleep(VIRTUALCAM_SLOW_OPEN_MS * 1000);
  }
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && behaviour == VIRTUALCAM_BEHAVIOUR_NOSTART) {
    GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS, ("Failed to allocate required memory."),
                      ("the virtual camera that does not start never streams"));
    return GST_STATE_CHANGE_FAILURE;
  }
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(gst_virtual_cam_src_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_READY_TO_NULL && behaviour == VIRTUALCAM_BEHAVIOUR_SLOW)
    g_usleep(VIRTUALCAM_SLOW_CLOSE_MS * 1000);
  const char* word = open_log_word(transition);
  if ((behaviour == VIRTUALCAM_BEHAVIOUR_SLOW || behaviour == VIRTUALCAM_BEHAVIOUR_COUNT) && word != NULL &&
      result != GST_STATE_CHANGE_FAILURE)
    note_in_open_log(element, word);
  return result;
}

/* Accepts any kind token but the capture card's, which has its own element,
 * and only while stopped: the kind decides the caps. */
static void set_kind(GstVirtualCamSrc* src, const gchar* token) {
  VirtualcamDeviceChoice entry;
  if (token == NULL || !virtualcam_device_choice_parse(token, &entry) || entry.kind->is_card) {
    GST_WARNING_OBJECT(src, "unknown camera kind \"%s\", keeping the current one", GST_STR_NULL(token));
    return;
  }
  GST_OBJECT_LOCK(src);
  if (GST_STATE(src) > GST_STATE_READY) {
    GST_OBJECT_UNLOCK(src);
    GST_WARNING_OBJECT(src, "the kind cannot change while the camera streams");
    return;
  }
  g_free(src->kind_token);
  src->kind_token = g_strdup(token);
  src->entry = entry;
  GST_OBJECT_UNLOCK(src);
}

static void gst_virtual_cam_src_set_property(GObject* object, guint prop_id, const GValue* value,
                                             GParamSpec* pspec) {
  switch (prop_id) {
    case PROP_KIND:
      set_kind(GST_VIRTUAL_CAM_SRC(object), g_value_get_string(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void gst_virtual_cam_src_get_property(GObject* object, guint prop_id, GValue* value,
                                             GParamSpec* pspec) {
  GstVirtualCamSrc* src = GST_VIRTUAL_CAM_SRC(object);
  switch (prop_id) {
    case PROP_KIND:
      GST_OBJECT_LOCK(src);
      g_value_set_string(value, src->kind_token);
      GST_OBJECT_UNLOCK(src);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void gst_virtual_cam_src_finalize(GObject* object) {
  g_free(GST_VIRTUAL_CAM_SRC(object)->kind_token);
  G_OBJECT_CLASS(gst_virtual_cam_src_parent_class)->finalize(object);
}

static void gst_virtual_cam_src_class_init(GstVirtualCamSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstVirtualSrcClass* virtual_class = GST_VIRTUAL_SRC_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(gst_virtual_cam_src_debug, "virtualcamsrc", 0, "virtual camera");

  object_class->set_property = gst_virtual_cam_src_set_property;
  object_class->get_property = gst_virtual_cam_src_get_property;
  object_class->finalize = gst_virtual_cam_src_finalize;
  g_object_class_install_property(
      object_class, PROP_KIND,
      g_param_spec_string(
          "kind", "Kind",
          "Which virtual camera: camera, no640, nameless, longname, hangul, "
          "busy, unplug or unplug:N (N frames before it stops), latefail, bayer, h264 (H.264, "
          "encoded ahead with openh264enc), gray, unfixed, slow, counting, manyformats, ctlname, "
          "mjpeg720, mjpeg1080, h264_720; any of them with @R for R frames a second",
          DEFAULT_KIND, G_PARAM_READWRITE | GST_PARAM_MUTABLE_READY | G_PARAM_STATIC_STRINGS));

  element_class->change_state = gst_virtual_cam_src_change_state;
  GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
  base_class->create = gst_virtual_cam_src_create;
  base_class->unlock = gst_virtual_cam_src_unlock;
  gst_element_class_set_static_metadata(element_class, "Virtual camera", "Source/Video",
                                        "A live test picture from a virtual camera",
                                        "Capture viewer developers");

  virtual_class->get_spec = gst_virtual_cam_src_get_spec;
  virtual_class->draw_frame = gst_virtual_cam_src_draw_frame;
  virtual_class->draw_changes = gst_virtual_cam_src_draw_changes;
}

static void gst_virtual_cam_src_init(GstVirtualCamSrc* src) {
  src->kind_token = g_strdup(DEFAULT_KIND);
  virtualcam_device_choice_parse(DEFAULT_KIND, &src->entry);
}
