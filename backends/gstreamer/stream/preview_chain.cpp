#include "backends/gstreamer/stream/preview_chain.h"

#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/elements/scaled_jpeg_decoder.h"
#include "backends/gstreamer/elements/screen_converter.h"
#include "backends/x11/desktop_scale.h"

namespace gst_media {

namespace {

// The Debian package that brings each element the chain makes by name.
const char* PackageOf(const char* factory) {
  struct Provider {
    const char* factory;
    const char* package;
  };
  static constexpr Provider providers[] = {
      {"capsfilter", "libgstreamer1.0-0"},         {"videoconvert", "gstreamer1.0-plugins-base"},
      {"decodebin3", "gstreamer1.0-plugins-base"}, {"jpegdec", "gstreamer1.0-plugins-good"},
      {"bayer2rgb", "gstreamer1.0-plugins-bad"},   {"ximagesink", "gstreamer1.0-x"},
  };
  for (const Provider& provider : providers) {
    if (g_strcmp0(provider.factory, factory) == 0) return provider.package;
  }
  return "the GStreamer plugin that has it";
}

std::string CapsName(const StreamCapability& format) {
  return gst_structure_get_name(gst_caps_get_structure(format.caps.get(), 0));
}

// The name of the registry's highest-ranked video decoder that takes these
// caps; empty when it has none.
std::string RegistryDecoder(const GstCaps* caps) {
  GList* decoders = gst_element_factory_list_get_elements(
      GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
  GList* fitting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
  fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
  const std::string found = fitting != nullptr ? GST_OBJECT_NAME(fitting->data) : "";
  gst_plugin_feature_list_free(fitting);
  gst_plugin_feature_list_free(decoders);
  return found;
}

// What the source is held to: the chosen format and, for a size the device
// may adjust, after it the same a little smaller, down to a sixteenth less on
// each side, as a device aligns a size to what it makes (libcamera gives
// 636 x 480 of vimc's sensor for 640 x 480). Only that: a source that picks
// from what its peer allows would otherwise take a size of its own liking.
// The chain scales what comes to the window as any other size.
GstPtr<GstCaps> HeldFormat(const StreamCapability& format) {
  GstPtr<GstCaps> held = Adopt(gst_caps_copy(format.caps.get()));
  if (!format.size_adjustable || format.width < 16 || format.height < 16) return held;
  GstStructure* near = gst_structure_copy(gst_caps_get_structure(held.get(), 0));
  gst_structure_set(near, "width", GST_TYPE_INT_RANGE, format.width - format.width / 16, format.width,
                    "height", GST_TYPE_INT_RANGE, format.height - format.height / 16, format.height, nullptr);
  gst_caps_append_structure(held.get(), near);
  return held;
}

// decodebin3's video pad, once it has one, goes to the element after it.
void LinkDecodedPad(GstElement*, GstPad* pad, gpointer next) {
  GstPtr<GstPad> sink = Adopt(gst_element_get_static_pad(static_cast<GstElement*>(next), "sink"));
  if (!sink || gst_pad_is_linked(sink.get())) return;
  const GstPadLinkReturn linked = gst_pad_link(pad, sink.get());
  if (linked != GST_PAD_LINK_OK) {
    MEDIA_WARNING("decoded pad %s not linked: %s", GST_PAD_NAME(pad), gst_pad_link_get_name(linked));
  }
}

}  // namespace

GstElement* PreviewChain::Add(GstBin* bin, const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) {
    if (failure_.empty())
      failure_ = std::string("no element '") + factory + "': install " + PackageOf(factory);
    return nullptr;
  }
  GstPtr<GstElement> held = SinkObject(element);
  if (!gst_bin_add(bin, element)) return nullptr;
  added_.push_back(std::move(held));
  return element;
}

GstElement* PreviewChain::AddParsed(GstBin* bin, const char* description) {
  GError* error = nullptr;
  GstElement* element = gst_parse_bin_from_description(description, TRUE, &error);
  if (element == nullptr) {
    if (failure_.empty()) failure_ = std::string("cannot make '") + description + "': " + error->message;
    g_clear_error(&error);
    return nullptr;
  }
  GstPtr<GstElement> held = SinkObject(element);
  if (!gst_bin_add(bin, element)) return nullptr;
  added_.push_back(std::move(held));
  return element;
}

GstElement* PreviewChain::AddDecoder(GstBin* bin, const StreamCapability* format, bool& needed) {
  needed = true;
  if (format == nullptr) return Add(bin, "decodebin3");
  const std::string name = CapsName(*format);
  if (name == "video/x-raw") {
    needed = false;
    return nullptr;
  }
  if (name == "image/jpeg")
    return Add(bin, DecodesScaled(format->width, format->height) ? ScaledJpegDecoderFactory() : "jpegdec");
  if (name == "video/x-bayer") return Add(bin, "bayer2rgb");
  const std::string decoder = RegistryDecoder(format->caps.get());
  if (decoder.empty()) {
    failure_ = "no decoder for " + name + ": install gstreamer1.0-libav";
    return nullptr;
  }
  // H.264 straight through its parser into the registry's decoder: decodebin3
  // would put a queue, and a thread of its own, in front of the decoder.
  if (name == "video/x-h264" && gst_registry_check_feature_version(gst_registry_get(), "h264parse", 1, 0, 0))
    return AddParsed(bin, ("h264parse ! " + decoder).c_str());
  return Add(bin, "decodebin3");
}

HRESULT PreviewChain::Fail(GstBin* bin, HRESULT result, std::string failure) {
  failure_ = std::move(failure);
  Remove(bin);
  MEDIA_WARNING("preview stream not laid: %s", failure_.c_str());
  return result;
}

HRESULT PreviewChain::Lay(GstBin* bin, GstElement* source, const StreamCapability* format,
                          GstElement* grabber) {
  failure_.clear();
  GstElement* format_filter = format != nullptr ? Add(bin, "capsfilter") : nullptr;
  bool decoder_needed = false;
  GstElement* decoder = AddDecoder(bin, format, decoder_needed);
  GstElement* fit = Add(bin, ScreenConverterFactory());
  // On a desktop drawn larger (desktop_scale.h) the window's pane is larger
  // too: a second screen converter behind the grabber, which keeps the
  // design's picture for the stills, scales it to the pane through libyuv.
  const double scale = desktop_scale::DesktopScale();
  GstElement* enlarge = scale != 1.0 ? Add(bin, ScreenConverterFactory()) : nullptr;
  if (enlarge != nullptr) {
    SetScreenSize(enlarge, desktop_scale::Scaled(kRendererWidth, scale),
                  desktop_scale::Scaled(kRendererHeight, scale));
  }
  GstElement* convert = Add(bin, "videoconvert");
  sink_ = Add(bin, "ximagesink");
  if ((format != nullptr && format_filter == nullptr) || (decoder_needed && decoder == nullptr) ||
      fit == nullptr || (scale != 1.0 && enlarge == nullptr) || convert == nullptr || sink_ == nullptr) {
    return Fail(bin, VFW_E_CANNOT_RENDER,
                failure_.empty() ? "an element could not join the graph" : failure_);
  }

  if (format_filter != nullptr) g_object_set(format_filter, "caps", HeldFormat(*format).get(), nullptr);
  // No event thread: the window's owner handles input, and exposes are asked
  // for when the window moves or shows. The sink keeps its own last frame, and
  // draws each one as soon as it comes.
  g_object_set(sink_, "handle-events", FALSE, "handle-expose", FALSE, "pixel-aspect-ratio", "1/1",
               "enable-last-sample", FALSE, "sync", FALSE, nullptr);

  // The screen converter makes the renderer's 640 x 480 BGRx picture of
  // whatever the device's size and format; the grabber behind it keeps that
  // picture, so that a still shows what the live pane shows. The converter
  // after the grabber passes the frames through where the X server takes BGRx,
  // and converts them for one of another depth.
  std::vector<GstElement*> order = {source};
  if (format_filter != nullptr) order.push_back(format_filter);
  if (decoder != nullptr) order.push_back(decoder);
  order.push_back(fit);
  if (grabber != nullptr) order.push_back(grabber);
  if (enlarge != nullptr) order.push_back(enlarge);
  for (GstElement* element : {convert, sink_}) order.push_back(element);
  const bool decodebin =
      decoder != nullptr && g_strcmp0(GST_OBJECT_NAME(gst_element_get_factory(decoder)), "decodebin3") == 0;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    if (decodebin && order[i] == decoder) {
      // Its pads come once it knows the stream.
      g_signal_connect_object(decoder, "pad-added", G_CALLBACK(LinkDecodedPad), order[i + 1],
                              static_cast<GConnectFlags>(0));
      continue;
    }
    if (!gst_element_link(order[i], order[i + 1])) {
      return Fail(bin, VFW_E_CANNOT_CONNECT,
                  order[i] == source && format_filter != nullptr
                      ? "the device does not deliver " + CapsName(*format) + " as chosen"
                      : std::string("cannot link ") + GST_OBJECT_NAME(order[i]) + " to " +
                            GST_OBJECT_NAME(order[i + 1]));
    }
  }
  MEDIA_INFO("preview stream laid for %" GST_PTR_FORMAT, format != nullptr ? format->caps.get() : nullptr);
  return S_OK;
}

GstPtr<GstPad> PreviewChain::SourceFeed() const {
  // The elements were added in the chain's order: the first takes the source's.
  if (added_.empty()) return {};
  return Adopt(gst_element_get_static_pad(added_.front().get(), "sink"));
}

void PreviewChain::Remove(GstBin* bin) {
  // Removing an element unlinks all its pads, so the source and the grabber
  // are left with nothing linked to them.
  for (GstPtr<GstElement>& element : added_) gst_bin_remove(bin, element.get());
  added_.clear();
  sink_ = nullptr;
}

}  // namespace gst_media
