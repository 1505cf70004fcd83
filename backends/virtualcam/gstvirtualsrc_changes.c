/*
 * Keeps one converted frame in step with the RGB picture and copies it into outgoing buffers.
 * There are two ways to bring it up to date: compare a freshly drawn priv->rgb with priv->drawn
 * and swap the two, or let the subclass draw over priv->drawn and name the parts it touched. Both
 * pass their rectangles through the same widening to even edges before conversion. The second way
 * relies on priv->drawn holding exactly the picture last converted, so a full comparison pass has
 * to come first.
 */
#include "gstvirtualsrc_changes.h"

#include <string.h>

#include "virtualcam_convert.h"

/* Whatever is not BT.709 is treated as BT.601; for YUV, the colorimetry check on the caps admits
   just these two. */
static VirtualcamMatrix matrix_of(const GstVideoInfo* info) {
  return info->colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? VIRTUALCAM_MATRIX_BT709
                                                                  : VIRTUALCAM_MATRIX_BT601;
}

/* Plane @index of @data (laid out as @info) from picture row @row and
 * column @column on. */
static VirtualcamPlane plane_at(const GstVideoInfo* info, guint8* data, guint index, gint row, gint column) {
  /* @column counts picture pixels and is scaled here, but @row is multiplied by the plane's stride
     as it is, so callers halve it for I420 chroma. Column 32 starts 64 bytes into a YUY2 row, 96
     into a BGR row and 16 into an I420 chroma row. */
  const gsize stride = (gsize)GST_VIDEO_INFO_PLANE_STRIDE(info, index);
  gsize column_bytes = (gsize)column;
  if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_YUY2) column_bytes = (gsize)column * 2;
  if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_BGR) column_bytes = (gsize)column * 3;
  if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_I420 && index > 0) column_bytes = (gsize)column / 2;
  VirtualcamPlane plane = {
      data + GST_VIDEO_INFO_PLANE_OFFSET(info, index) + stride * (gsize)row + column_bytes, stride};
  return plane;
}

void virtual_src_convert_part(GstVirtualSrcPrivate* priv, const guint8* rgb, gint width, gint rows,
                              guint8* data, gint row, gint column) {
  const GstVideoInfo* info = &priv->info;
  /* Bayer has to be caught before the switch: its info says GRAY8, so it would otherwise be
     converted to plain gray. */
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
  /* Until a first conversion exists there is no earlier picture to compare with, so each row
     counts as changed across its full width. */
  if (!priv->have_converted) {
    *first = 0;
    *end = width;
    return TRUE;
  }
  /* Blocks are counted from the left edge on the way in and from the right edge on the way back,
     so the ends need not be multiples of 32. In a row 100 wide where only pixel 40 differs, the
     first scan stops at 32; the second finds [68, 100) equal and [36, 68) different, giving [32,
     68). */
  gint left = 0;
  while (left < width) {
    const gint pixels = MIN(COMPARED_PIXELS, width - left);
    if (memcmp(now + (gsize)left * 3, before + (gsize)left * 3, (gsize)pixels * 3) != 0) break;
    left += pixels;
  }
  if (left >= width) return FALSE;
  gint right = width;
  while (right > left) {
    /* The limit at left keeps the last block from reaching into columns already found equal. */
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
  /* Edges only move outwards, so no changed pixel is lost: columns [33, 47) become [32, 48). An
     odd right or bottom edge stays odd only where it is the frame's own edge, as there is no
     further pixel to take in. */
  left &= ~1;
  first &= ~1;
  if (right % 2 != 0 && right < width) right++;
  if (end % 2 != 0 && end < height) end++;
  if (left >= right || first >= end) return;
  /* The part's rows packed one after another, as the conversions read them. */
  const gint part_width = right - left, rows = end - first;
  /* Rows of full width already lie one after another in the picture, so they are converted in
     place without a copy. */
  if (part_width == width) {
    virtual_src_convert_part(priv, picture + (gsize)first * (gsize)width * 3, width, rows, data, first, 0);
    return;
  }
  guint8* part = g_malloc((gsize)part_width * (gsize)rows * 3);
  for (gint y = 0; y < rows; y++) {
    memcpy(part + (gsize)y * (gsize)part_width * 3,
           picture + ((gsize)(first + y) * (gsize)width + (gsize)left) * 3, (gsize)part_width * 3);
  }
  virtual_src_convert_part(priv, part, part_width, rows, data, first, left);
  g_free(part);
}

/* Needs priv->rgb to hold the whole new picture, since anything stale in it would be taken for a
   change. Returns FALSE after posting an element error. */
gboolean virtual_src_update_conversion(GstVirtualSrc* src, GstVirtualSrcPrivate* priv) {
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
    /* Adjoining changed rows are gathered into one rectangle as wide as the union of their
       columns, which may convert some unchanged pixels but saves a call for each row. */
    while (end < height && changed_columns(priv, end, &next_left, &next_right)) {
      left = MIN(left, next_left);
      right = MAX(right, next_right);
      end++;
    }
    convert_rect(priv, priv->rgb, map.data, left, row, right, end);
    /* Goes on at an even row, as the rectangle was widened to one. If rows 3 to 6 changed, end is
       7, rows 2 to 7 are converted and the search resumes at 8; row 7 was already compared and
       found equal. */
    row = end + (end % 2);
  }
  gst_buffer_unmap(priv->converted, &map);
  /* The next frame is drawn over the older picture. */
  guint8* drawn = priv->drawn;
  /* Swapping the pointers makes the picture just converted the reference for the next comparison
     without copying it. */
  priv->drawn = priv->rgb;
  priv->rgb = drawn;
  priv->have_converted = TRUE;
  return TRUE;
}

/* priv->drawn must hold the picture of frame priv->frame - 1 on entry. Neither priv->rgb nor the
   comparison is used, so the kept frame is only as right as the rectangles the subclass reports. */
GstFlowReturn virtual_src_draw_and_convert_changes(GstVirtualSrc* src, GstVirtualSrcPrivate* priv) {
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
  /* Each part is read from the finished picture, so overlapping rectangles cost time but give the
     same result in any order. */
  for (gsize i = 0; i < n_changed; i++) {
    const VirtualcamRect part = changed[i];
    convert_rect(priv, priv->drawn, map.data, part.x0, part.y0, part.x1, part.y1);
  }
  gst_buffer_unmap(priv->converted, &map);
  return GST_FLOW_OK;
}

/* Returns FALSE without posting an element error, which leaves the reporting to the caller. */
gboolean virtual_src_copy_conversion(GstVirtualSrcPrivate* priv, GstBuffer* buffer) {
  /* Bayer has no GStreamer video format to map the buffer by, so it is copied as one flat run of
     bytes, and the buffer must have room for all of it. */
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
        /* The two strides may differ, so the smaller one bounds the copy: from 1280 bytes a row
           into 1344, the last 64 of each row are left as they were. */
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
