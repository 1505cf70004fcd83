/* The virtual source's compressed frames: one cycle of the picture, encoded
 * once (Motion JPEG frame by frame as first sent, H.264 whole when the caps
 * are set) and then sent again and again. */
#pragma once

#include "gstvirtualsrc_private.h"

G_BEGIN_DECLS

/* Drops the frames of the cycle. */
void virtual_src_clear_cycle(GstVirtualSrcPrivate* priv);

/* The bar moves 8 pixels a frame, so the picture comes round again after
 * width / gcd(width, 8) frames. */
guint64 virtual_src_picture_cycle(gint width);

/* Encodes frame @index of the Motion JPEG cycle into its place. */
GstFlowReturn virtual_src_encode_jpeg_frame(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 index);

/* The frames 0 to @length - 1 through the encoder, each once, into
 * cycle_frames; FALSE after posting an element error. */
gboolean virtual_src_encode_h264_cycle(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 length);

G_END_DECLS
