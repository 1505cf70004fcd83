/*
 * Finds out whether a V4L2 device is in use by reading its current format and setting that same
 * format again, with EBUSY as the sign.
 */
#include "backends/gstreamer/devices/v4l2_busy.h"

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <initializer_list>

namespace gst_media {

bool V4l2DeviceBusy(GstElement* source) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device-fd") == nullptr) return false;
  int fd = -1;
  g_object_get(source, "device-fd", &fd, nullptr);
  if (fd < 0) return false;
  for (const v4l2_buf_type type : {V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE}) {
    v4l2_format format{};
    format.type = type;
    // The first buffer type whose format can be read decides; the other serves devices with the
    // multi-planar interface.
    if (ioctl(fd, VIDIOC_G_FMT, &format) != 0) continue;
    int result;
    do {
      result = ioctl(fd, VIDIOC_S_FMT, &format);
    } while (result == -1 && errno == EINTR);
    return result == -1 && errno == EBUSY;
  }
  return false;
}

}  // namespace gst_media
