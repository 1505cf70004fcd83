#include "backends/gstreamer/preview_chain.h"

namespace gst_media {

namespace {

GstPtr<GstCaps> RendererCaps() {
  return Adopt(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, kRendererWidth, "height", G_TYPE_INT,
                                   kRendererHeight, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
}

}  // namespace

GstElement* PreviewChain::Add(GstBin* bin, const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) return nullptr;
  GstPtr<GstElement> held = SinkObject(element);
  if (!gst_bin_add(bin, element)) return nullptr;
  added_.push_back(std::move(held));
  return element;
}

HRESULT PreviewChain::Lay(GstBin* bin, GstElement* source, const StreamCapability& format,
                          GstElement* grabber) {
  GstElement* format_filter = Add(bin, "capsfilter");
  GstElement* decoder = format.compressed ? Add(bin, "jpegdec") : nullptr;
  GstElement* convert = Add(bin, "videoconvert");
  GstElement* scale = Add(bin, "videoscale");
  GstElement* size_filter = Add(bin, "capsfilter");
  sink_ = Add(bin, "ximagesink");
  if (format_filter == nullptr || (format.compressed && decoder == nullptr) || convert == nullptr ||
      scale == nullptr || size_filter == nullptr || sink_ == nullptr) {
    Remove(bin);
    return VFW_E_CANNOT_RENDER;
  }

  g_object_set(format_filter, "caps", format.caps.get(), nullptr);
  // Stretch rather than letterbox: the picture fills the window whatever its
  // aspect.
  g_object_set(scale, "add-borders", FALSE, nullptr);
  GstPtr<GstCaps> renderer_caps = RendererCaps();
  g_object_set(size_filter, "caps", renderer_caps.get(), nullptr);
  // No event thread: the window's owner handles input, and exposes are asked
  // for when the window moves or shows. The sink keeps its own last frame.
  g_object_set(sink_, "handle-events", FALSE, "handle-expose", FALSE, "pixel-aspect-ratio", "1/1",
               "enable-last-sample", FALSE, nullptr);

  std::vector<GstElement*> order = {source, format_filter};
  if (decoder != nullptr) order.push_back(decoder);
  if (grabber != nullptr) order.push_back(grabber);
  for (GstElement* element : {convert, scale, size_filter, sink_}) order.push_back(element);
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    if (!gst_element_link(order[i], order[i + 1])) {
      Remove(bin);
      return VFW_E_CANNOT_CONNECT;
    }
  }
  return S_OK;
}

void PreviewChain::Remove(GstBin* bin) {
  // Removing an element unlinks all its pads, so the source and the grabber
  // are left with nothing linked to them.
  for (GstPtr<GstElement>& element : added_) gst_bin_remove(bin, element.get());
  added_.clear();
  sink_ = nullptr;
}

}  // namespace gst_media
