// Owning holders for GStreamer and GLib references: one reference (or one
// allocation) per holder, given back when the holder goes. Taking an extra
// reference is always explicit (gst_object_ref, gst_caps_ref, ...) so that every
// holder's construction says where its reference came from.
#pragma once

#include <memory>

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_media {

struct GstUnref {
  void operator()(GstElement* element) const { gst_object_unref(element); }
  void operator()(GstBus* bus) const { gst_object_unref(bus); }
  void operator()(GstPad* pad) const { gst_object_unref(pad); }
  void operator()(GstDevice* device) const { gst_object_unref(device); }
  void operator()(GstDeviceMonitor* monitor) const { gst_object_unref(monitor); }
  void operator()(GstDeviceProvider* provider) const { gst_object_unref(provider); }
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
  void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
  void operator()(GstStructure* structure) const { gst_structure_free(structure); }
  void operator()(GstVideoConverter* converter) const { gst_video_converter_free(converter); }
  void operator()(gchar* text) const { g_free(text); }
  void operator()(gunichar2* text) const { g_free(text); }
};

template <class T>
using GstPtr = std::unique_ptr<T, GstUnref>;

// Takes ownership of a reference the caller already holds (transfer full).
template <class T>
GstPtr<T> Adopt(T* reference) {
  return GstPtr<T>(reference);
}

// Takes a reference of its own to a GstObject borrowed from someone else.
template <class T>
GstPtr<T> RefObject(T* object) {
  return GstPtr<T>(object == nullptr ? nullptr : static_cast<T*>(gst_object_ref(object)));
}

// Takes a floating reference (a new element) and makes it a real one.
template <class T>
GstPtr<T> SinkObject(T* object) {
  return GstPtr<T>(object == nullptr ? nullptr : static_cast<T*>(gst_object_ref_sink(object)));
}

}  // namespace gst_media
