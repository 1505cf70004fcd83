/*
 * A source whose picture depends on the connector selected in its "input" property. The base class
 * negotiates caps from the fixed "card" choice, then calls the draw method for each frame and
 * converts the RGB picture to the negotiated format. The property may be set from another thread
 * during streaming, so the input is read and written under the object lock. The snow state needs
 * no lock, as only drawing touches it once the instance is set up.
 */
#include "gstvirtualcardsrc.h"

#include "virtualcam_picture.h"

GST_DEBUG_CATEGORY_STATIC(gst_virtual_card_src_debug);
#define GST_CAT_DEFAULT gst_virtual_card_src_debug

#define DEFAULT_INPUT GST_VIRTUAL_CARD_INPUT_TUNER

struct _GstVirtualCardSrc {
  GstVirtualSrc parent;
  GstVirtualCardInput input; /* guarded by the object lock */
  /* Carried from one snow frame to the next; drawing gets its address so that it can be advanced. */
  guint32 snow_state;        /* streaming thread only */
};

G_DEFINE_TYPE(GstVirtualCardSrc, gst_virtual_card_src, GST_TYPE_VIRTUAL_SRC)

enum { PROP_0, PROP_INPUT };

GType gst_virtual_card_input_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {GST_VIRTUAL_CARD_INPUT_TUNER, "Tuner", "tuner"},
      {GST_VIRTUAL_CARD_INPUT_COMPOSITE, "Composite", "composite"},
      {GST_VIRTUAL_CARD_INPUT_SVIDEO, "S-Video", "svideo"},
      {0, NULL, NULL},
  };
  /* Threads may race to the first call: one registers the type while the others wait, and later
     calls just return the stored value. */
  if (g_once_init_enter(&type)) {
    g_once_init_leave(&type, g_enum_register_static("GstVirtualCardInput", values));
  }
  return type;
}

/* The same choice whatever the input, so switching connectors leaves the offered caps as they are
   and needs no renegotiation. */
static VirtualcamDeviceChoice gst_virtual_card_src_get_spec(GstVirtualSrc* base) {
  (void)base;
  VirtualcamDeviceChoice choice;
  virtualcam_device_choice_parse("card", &choice);
  return choice;
}

static GstFlowReturn gst_virtual_card_src_draw_frame(GstVirtualSrc* base, guint64 frame, guint8* rgb,
                                                     gint width, gint height) {
  GstVirtualCardSrc* src = GST_VIRTUAL_CARD_SRC(base);
  /* The lock covers only the copy, so setting the property does not wait for a whole picture to be
     drawn. A switch made during drawing shows from the next frame. */
  GST_OBJECT_LOCK(src);
  const GstVirtualCardInput input = src->input;
  GST_OBJECT_UNLOCK(src);

  /* The buffer holds an older picture, or unset memory at first, so each case has to paint all of
     it. */
  switch (input) {
    case GST_VIRTUAL_CARD_INPUT_TUNER:
      virtualcam_draw_snow(rgb, width, height, &src->snow_state);
      break;
    case GST_VIRTUAL_CARD_INPUT_COMPOSITE:
      virtualcam_draw_colour_bars(rgb, width, height);
      break;
    case GST_VIRTUAL_CARD_INPUT_SVIDEO:
      virtualcam_draw_test_picture(rgb, width, height, frame);
      break;
  }
  return GST_FLOW_OK;
}

static void gst_virtual_card_src_set_property(GObject* object, guint prop_id, const GValue* value,
                                              GParamSpec* pspec) {
  GstVirtualCardSrc* src = GST_VIRTUAL_CARD_SRC(object);
  switch (prop_id) {
    case PROP_INPUT:
      GST_OBJECT_LOCK(src);
      src->input = (GstVirtualCardInput)g_value_get_enum(value);
      GST_OBJECT_UNLOCK(src);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void gst_virtual_card_src_get_property(GObject* object, guint prop_id, GValue* value,
                                              GParamSpec* pspec) {
  GstVirtualCardSrc* src = GST_VIRTUAL_CARD_SRC(object);
  switch (prop_id) {
    case PROP_INPUT:
      GST_OBJECT_LOCK(src);
      g_value_set_enum(value, src->input);
      GST_OBJECT_UNLOCK(src);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void gst_virtual_card_src_class_init(GstVirtualCardSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstVirtualSrcClass* virtual_class = GST_VIRTUAL_SRC_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(gst_virtual_card_src_debug, "virtualcardsrc", 0, "virtual capture card");

  object_class->set_property = gst_virtual_card_src_set_property;
  object_class->get_property = gst_virtual_card_src_get_property;
  g_object_class_install_property(
      object_class, PROP_INPUT,
      g_param_spec_enum("input", "Input", "The connector the card shows", GST_TYPE_VIRTUAL_CARD_INPUT,
                        DEFAULT_INPUT,
                        G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata(element_class, "Virtual capture card", "Source/Video",
                                        "A live picture from a virtual analog capture card "
                                        "with tuner, composite and S-Video inputs",
                                        "Capture viewer developers");

  virtual_class->get_spec = gst_virtual_card_src_get_spec;
  /* draw_changes stays NULL, so the base class calls draw_frame for every frame and compares the
     picture with the one before to find what to convert. A switch of input is picked up that way
     too. */
  virtual_class->draw_frame = gst_virtual_card_src_draw_frame;
}

static void gst_virtual_card_src_init(GstVirtualCardSrc* src) {
  /* Installing the property does not set the field, so the default is applied here, from the same
     macro. */
  src->input = DEFAULT_INPUT;
  /* Set once for the instance and not at each start, so a restarted stream carries on from the
     state it had reached. */
  src->snow_state = 1;
}
