/*
 * Recognises such a source by the name of the factory that made it; an element without a factory
 * is left alone.
 */
#include "backends/gstreamer/source_restart.h"

#include <cstring>

namespace gst_media {

bool RestartsAfterPause(GstElement* source) {
  GstElementFactory* factory = gst_element_get_factory(source);
  if (factory == nullptr) return false;
  const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
  return name != nullptr && std::strcmp(name, "pipewiresrc") == 0;
}

}  // namespace gst_media
