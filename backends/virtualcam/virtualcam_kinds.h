/* The kinds of virtual device the plugin offers: names, sizes and behaviour,
 * and the parsing of a kind token ("camera", "unplug:30", ...). Plain C, no
 * GStreamer. */
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int width;
  int height;
} VirtualcamSize;

typedef enum {
  VIRTUALCAM_BEHAVIOUR_NORMAL,
  VIRTUALCAM_BEHAVIOUR_BUSY,      /* fails to open, as if another program held it */
  VIRTUALCAM_BEHAVIOUR_UNPLUG,    /* stops after a number of frames, as if pulled out */
  VIRTUALCAM_BEHAVIOUR_NOSTART,   /* opens, but refuses to start streaming, as a driver that fails STREAMON */
  VIRTUALCAM_BEHAVIOUR_ADJUST,    /* streams its width cut to a multiple of 12, as libcamera adjusts sizes */
  VIRTUALCAM_BEHAVIOUR_SLOW,      /* takes VIRTUALCAM_SLOW_OPEN_MS to open, _CLOSE_MS to close, and counts */
  VIRTUALCAM_BEHAVIOUR_COUNT,     /* notes each open, start, stop and close in VIRTUALCAM_OPEN_LOG's file */
  VIRTUALCAM_BEHAVIOUR_LATE_FAIL, /* streams nothing for VIRTUALCAM_LATE_FAIL_MS of playing, then fails */
} VirtualcamBehaviour;

/* What a device delivers. */
typedef enum {
  VIRTUALCAM_FORMATS_YUV_BGR, /* YUY2, I420 and BGR at each size */
  VIRTUALCAM_FORMATS_BAYER,   /* 8-bit Bayer only: bggr, gbrg, grbg, rggb */
  VIRTUALCAM_FORMATS_GRAY,    /* GRAY8 only */
  VIRTUALCAM_FORMATS_H264,    /* H.264 only (byte-stream, whole frames), encoded from I420 */
  VIRTUALCAM_FORMATS_UNFIXED, /* the device says ANY; its source offers ranges of sizes */
  VIRTUALCAM_FORMATS_MJPEG,   /* Motion JPEG only, as most HD webcams */
} VirtualcamFormats;

typedef struct {
  const char* token;        /* the name used in VIRTUALCAM_DEVICES */
  const char* display_name; /* NULL: the device has no readable name */
  const char* description;  /* NULL: the device has no description */
  bool is_card;             /* a capture card with selectable inputs */
  VirtualcamBehaviour behaviour;
  const VirtualcamSize* sizes; /* in the order the device lists them */
  size_t n_sizes;
  VirtualcamFormats formats;
} VirtualcamKind;

/* One listed device: its kind, its frame rate and, for the unplugging kind,
 * how many frames it delivers before it stops. */
typedef struct {
  const VirtualcamKind* kind;
  unsigned long unplug_after;
  int frame_rate; /* frames a second, the same for every size */
} VirtualcamDeviceChoice;

#define VIRTUALCAM_DEFAULT_DEVICES "camera,card"
#define VIRTUALCAM_DEFAULT_UNPLUG_AFTER 60ul
#define VIRTUALCAM_MAX_UNPLUG_AFTER 1000000000ul
#define VIRTUALCAM_DEFAULT_FRAME_RATE 30
#define VIRTUALCAM_MAX_FRAME_RATE 120
#define VIRTUALCAM_SLOW_OPEN_MS 1000
#define VIRTUALCAM_SLOW_CLOSE_MS 500
/* Longer than a viewer waits for a first frame when it opens a device. */
#define VIRTUALCAM_LATE_FAIL_MS 3000

/* Parses one token, without surrounding blanks: a kind name, or
 * "unplug:N" with N decimal digits up to VIRTUALCAM_MAX_UNPLUG_AFTER, either
 * optionally followed by "@R": R frames a second, 1 up to
 * VIRTUALCAM_MAX_FRAME_RATE (VIRTUALCAM_DEFAULT_FRAME_RATE without it).
 * Returns false (and leaves @entry untouched) for anything else. */
bool virtualcam_device_choice_parse(const char* token, VirtualcamDeviceChoice* entry);

/* The kind with exactly this name, or NULL. */
const VirtualcamKind* virtualcam_kind_find(const char* name);

#ifdef __cplusplus
}
#endif
