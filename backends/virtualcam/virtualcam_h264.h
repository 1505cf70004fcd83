/* The H.264 camera's encoder: GStreamer's openh264enc driven directly, with no
 * pipeline or clock around it, so that a source can encode one cycle of its
 * picture ahead and then send the same frames again and again. Push the
 * cycle's I420 frames in order, then finish to have one access unit for each,
 * the first an IDR frame. */
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

/* The encoder and the package that brings it. */
#define VIRTUALCAM_H264_ENCODER "openh264enc"
#define VIRTUALCAM_H264_ENCODER_PACKAGE "gstreamer1.0-plugins-bad"

typedef struct _VirtualcamH264Encoder VirtualcamH264Encoder;

/* Whether the registry has the encoder. */
gboolean virtualcam_h264_encoder_available(void);

/* An encoder of I420 frames laid out as @info (its size and rate), running.
 * NULL with *error set when the encoder is missing or does not start. */
VirtualcamH264Encoder* virtualcam_h264_encoder_new(const GstVideoInfo* info, gchar** error);

/* Encodes @frame, the next of the cycle (transfer full). FALSE with *error set
 * when the encoder refuses it. */
gboolean virtualcam_h264_encoder_push(VirtualcamH264Encoder* encoder, GstBuffer* frame, gchar** error);

/* What the encoder made: one access unit for each frame pushed, in order, the
 * first a keyframe, each with the flags the encoder gave it (DELTA_UNIT for
 * all but keyframes). Transfer full: an array of *n_frames buffers, free the
 * buffers and then the array. NULL with *error set otherwise. */
GstBuffer** virtualcam_h264_encoder_finish(VirtualcamH264Encoder* encoder, guint* n_frames, gchar** error);

/* Stops the encoder and frees it, with whatever it still holds. */
void virtualcam_h264_encoder_free(VirtualcamH264Encoder* encoder);

G_END_DECLS
