/* The virtual source's timing: each frame's time on the pipeline's clock, and
 * the hand-over log, the moment each frame leaves the source. */
#pragma once

#include "gstvirtualsrc_private.h"

G_BEGIN_DECLS

/* The negotiated rate's frame time, or the device's before caps are set. */
GstClockTime virtual_src_frame_duration(GstVirtualSrc* src);

/* Stamps @buffer as the next frame: its time on the clock, duration and number. */
void virtual_src_stamp(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, GstBuffer* buffer);

/* With VIRTUALCAM_HANDOVER_LOG set, opens the file it names for appending and
 * notes each frame's counter and time there as the base class hands it on. */
void virtual_src_open_handover_log(GstBaseSrc* base, GstVirtualSrcPrivate* priv);

/* Closes the hand-over log and takes its probe off, after the streaming thread
 * has stopped. */
void virtual_src_close_handover_log(GstBaseSrc* base, GstVirtualSrcPrivate* priv);

G_END_DECLS
