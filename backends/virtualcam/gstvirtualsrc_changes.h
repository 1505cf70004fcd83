/* The virtual source's conversion of its RGB picture into the negotiated raw
 * or Bayer format, kept from one frame to the next: only the parts of the
 * picture that changed are converted again, and the kept frame is then copied
 * whole, as a driver fills its buffers. */
#pragma once

#include "gstvirtualsrc_private.h"

G_BEGIN_DECLS

/* Converts the part @rgb (@width x @rows, rows packed) of the picture at row
 * @row and column @column into @data. @row and @column are even, so that 4:2:2
 * and 4:2:0 chroma and the Bayer pattern start where the frame's do. */
void virtual_src_convert_part(GstVirtualSrcPrivate* priv, const guint8* rgb, gint width, gint rows,
                              guint8* data, gint row, gint column);

/* Brings the kept conversion up to the newly drawn picture: only the parts
 * that changed (all of snow) are converted again, each run of changed rows
 * over the columns any of them changed in. */
gboolean virtual_src_update_conversion(GstVirtualSrc* src, GstVirtualSrcPrivate* priv);

/* The subclass draws the next frame over the last one, in priv->drawn, and
 * names the parts it redrew: only those are converted again. */
GstFlowReturn virtual_src_draw_and_convert_changes(GstVirtualSrc* src, GstVirtualSrcPrivate* priv);

/* The kept conversion into @buffer, in @buffer's own layout. */
gboolean virtual_src_copy_conversion(GstVirtualSrcPrivate* priv, GstBuffer* buffer);

G_END_DECLS
