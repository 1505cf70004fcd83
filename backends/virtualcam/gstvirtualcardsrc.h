/* GstVirtualCardSrc ("virtualcardsrc"): a virtual analog capture card. Its
 * "input" property (GstVirtualCardInput, changeable while playing) chooses
 * what it shows: snow on the tuner, colour bars on composite, the camera
 * test picture on S-Video. */
#pragma once

#include "gstvirtualsrc.h"

G_BEGIN_DECLS

/* In the order a viewer lists the card's inputs. */
typedef enum {
  GST_VIRTUAL_CARD_INPUT_TUNER,
  GST_VIRTUAL_CARD_INPUT_COMPOSITE,
  GST_VIRTUAL_CARD_INPUT_SVIDEO,
} GstVirtualCardInput;

#define GST_TYPE_VIRTUAL_CARD_INPUT (gst_virtual_card_input_get_type())
GType gst_virtual_card_input_get_type(void);

#define GST_TYPE_VIRTUAL_CARD_SRC (gst_virtual_card_src_get_type())
G_DECLARE_FINAL_TYPE(GstVirtualCardSrc, gst_virtual_card_src, GST, VIRTUAL_CARD_SRC, GstVirtualSrc)

G_END_DECLS
