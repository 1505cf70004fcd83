/*
 * Turns a device choice into the caps its source offers, and turns negotiated caps back into the
 * GstVideoInfo that drawing and conversion work from. Going out, the kind's behaviour and then its
 * formats pick one of three builders, whose new caps belong to the caller. Coming back, the
 * readers look only at the first structure and return FALSE when its name or a needed field does
 * not fit, so they want caps that are already fixed. Nothing is kept between calls.
 */
#include "gstvirtualsrc_caps.h"

static const char* const yuv_bgr_formats[] = {"YUY2", "I420", "BGR"};
static const char* const bayer_formats[] = {"bggr", "gbrg", "grbg", "rggb"};
static const char* const gray_formats[] = {"GRAY8"};

/* The unfixed source's sizes, and the one it settles on when free to choose. */
#define UNFIXED_MIN_SIDE 16
#define UNFIXED_MAX_WIDTH 1920
#define UNFIXED_MAX_HEIGHT 1080

/* One fixed structure for each size of the kind and each of the formats (none
 * for Motion JPEG), at the device's rate. */
static GstCaps* fixed_caps(const VirtualcamDeviceChoice* choice, const char* name, const char* const* formats,
                           size_t n_formats) {
  const VirtualcamKind* kind = choice->kind;
  GstCaps* caps = gst_caps_new_empty();
  for (size_t s = 0; s < kind->n_sizes; s++) {
    /* Without a format list the body still runs once per size and leaves the format field out.
       With one, all formats of a size come before the next size: 2 sizes and the 4 Bayer patterns
       give 8 structures, the first 4 of them at the first size. */
    for (size_t f = 0; f < (formats != NULL ? n_formats : 1); f++) {
      GstStructure* structure = gst_structure_new_empty(name);
      if (formats != NULL) gst_structure_set(structure, "format", G_TYPE_STRING, formats[f], NULL);
      gst_structure_set(structure, "width", G_TYPE_INT, kind->sizes[s].width, "height", G_TYPE_INT,
                        kind->sizes[s].height, "framerate", GST_TYPE_FRACTION, choice->frame_rate, 1, NULL);
      /* The caps take over the structure, so it is not freed here. */
      gst_caps_append_structure(caps, structure);
    }
  }
  return caps;
}

/* One structure holds everything: a list of the raw formats and a range for each side, with only
   the frame rate fixed. Downstream or fixation has to narrow it before a frame size exists. */
static GstCaps* unfixed_caps(int frame_rate) {
  GstCaps* caps = gst_caps_new_empty();
  GValue formats = G_VALUE_INIT;
  gst_value_list_init(&formats, G_N_ELEMENTS(yuv_bgr_formats));
  for (size_t f = 0; f < G_N_ELEMENTS(yuv_bgr_formats); f++) {
    GValue format = G_VALUE_INIT;
    g_value_init(&format, G_TYPE_STRING);
    g_value_set_static_string(&format, yuv_bgr_formats[f]);
    /* The list takes over the contents of the value, which is why it is not unset and can be
       initialised afresh on the next pass. The structure takes the list in the same way below. */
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
    /* The height alone decides the colorimetry: 480 and 576 lines give bt601, 720 gives bt709. */
    const gint height = kind->sizes[s].height;
    gst_caps_append_structure(
        caps, gst_structure_new("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                G_TYPE_STRING, "au", "width", G_TYPE_INT, kind->sizes[s].width, "height",
                                G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, choice->frame_rate, 1,
                                "colorimetry", G_TYPE_STRING, height > 576 ? "bt709" : "bt601", NULL));
  }
  return caps;
}

/* Behaviour is tested before formats, so an adjusting device offers the raw size ranges whatever
   formats its kind names. */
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

/* Only the format set is tested here: an adjusting device whose kind has other formats still
   reports ranges, not ANY. */
GstCaps* gst_virtual_src_device_caps_for_choice(const VirtualcamDeviceChoice* choice) {
  if (choice->kind->formats == VIRTUALCAM_FORMATS_UNFIXED) return gst_caps_new_any();
  return gst_virtual_src_caps_for_choice(choice);
}

/* A width or height that is still a range is no integer field, so unfixed caps end in FALSE before
   @info is touched. */
gboolean virtual_src_compressed_info_from_caps(const GstCaps* caps, const gchar* name, GstVideoFormat format,
                                               GstVideoInfo* info) {
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  gint width = 0, height = 0, rate_n = 0, rate_d = 0;
  if (!gst_structure_has_name(structure, name) || !gst_structure_get_int(structure, "width", &width) ||
      !gst_structure_get_int(structure, "height", &height) ||
      !gst_structure_get_fraction(structure, "framerate", &rate_n, &rate_d))
    return FALSE;
  gst_video_info_init(info);
  if (!gst_video_info_set_format(info, format, (guint)width, (guint)height)) return FALSE;
  /* The rate has to go in after the format, because gst_video_info_set_format resets the whole
     info. */
  GST_VIDEO_INFO_FPS_N(info) = rate_n;
  GST_VIDEO_INFO_FPS_D(info) = rate_d;
  return TRUE;
}

/* Formats that are not YUV pass whatever their colorimetry says, while I420 in full range is
   refused. The conversion chooses between these two matrices alone, so a further one must be added
   there too. */
gboolean virtual_src_colorimetry_supported(const GstVideoInfo* info) {
  if (!GST_VIDEO_INFO_IS_YUV(info)) return TRUE;
  const GstVideoColorimetry* c = &info->colorimetry;
  return c->range == GST_VIDEO_COLOR_RANGE_16_235 &&
         (c->matrix == GST_VIDEO_COLOR_MATRIX_BT601 || c->matrix == GST_VIDEO_COLOR_MATRIX_BT709);
}

/* The pattern string belongs to @caps and must be copied if it is to outlive them. The frame rate
   is not read into @info. */
gboolean virtual_src_bayer_info_from_caps(const GstCaps* caps, GstVideoInfo* info, const gchar** pattern) {
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  if (!gst_structure_has_name(structure, "video/x-bayer") ||
      !gst_structure_get_int(structure, "width", &width) ||
      !gst_structure_get_int(structure, "height", &height))
    return FALSE;
  *pattern = gst_structure_get_string(structure, "format");
  /* GRAY8 stands in because it too has one byte a pixel; its rows are padded to a multiple of 4
     bytes, so a width of 638 gets a stride of 640. */
  gst_video_info_init(info);
  return *pattern != NULL &&
         gst_video_info_set_format(info, GST_VIDEO_FORMAT_GRAY8, (guint)width, (guint)height);
}
