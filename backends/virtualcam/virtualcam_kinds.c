#include "virtualcam_kinds.h"

#include <string.h>

static const VirtualcamSize camera_sizes[] = {{640, 480}, {320, 240}, {1280, 720}};
static const VirtualcamSize card_sizes[] = {{640, 480}, {320, 240}};
static const VirtualcamSize no640_sizes[] = {{320, 240}, {800, 600}};

#define SIZES(array) array, sizeof(array) / sizeof(array[0])

/* 150 bytes, so that a viewer has to cut or scroll it. */
#define LONG_NAME                                                             \
  "Virtual Camera With A Very Long Name That Keeps Going Well Past Any "      \
  "Column Or Field Width A Viewer Might Reserve For It, Padded To 150 Bytes " \
  "123456789"
_Static_assert(sizeof(LONG_NAME) == 151, "the long name is 150 bytes");

static const VirtualcamKind kinds[] = {
    {"camera", "Virtual Camera", "Virtual Camera (test picture)", false, VIRTUALCAM_BEHAVIOUR_NORMAL,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_YUV_BGR},
    {"card", "Virtual Capture Card", "Virtual Capture Card (tuner, composite, S-Video)", true,
     VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(card_sizes), VIRTUALCAM_FORMATS_YUV_BGR},
    {"no640", "Virtual Camera Without 640x480", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(no640_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"nameless", NULL, NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"longname", LONG_NAME, NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"hangul", "가상 카메라", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"busy", "Virtual Busy Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_BUSY, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"unplug", "Virtual Unplugging Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_UNPLUG, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},

    /* Cameras that deliver one kind of format only. */
    {"bayer", "Virtual Bayer Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_BAYER},
    {"h264", "Virtual H.264 Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_H264},
    {"gray", "Virtual Grey Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_GRAY},
    {"unfixed", "Virtual Camera Of Unfixed Caps", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_UNFIXED},
};

const VirtualcamKind* virtualcam_kind_find(const char* name) {
  for (size_t i = 0; i < sizeof(kinds) / sizeof(kinds[0]); i++) {
    if (strcmp(kinds[i].token, name) == 0) return &kinds[i];
  }
  return NULL;
}

/* Decimal digits only, no sign or blanks, at most VIRTUALCAM_MAX_UNPLUG_AFTER. */
static bool parse_count(const char* text, unsigned long* count) {
  unsigned long value = 0;
  if (*text == '\0') return false;
  for (; *text != '\0'; text++) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (unsigned long)(*text - '0');
    if (value > VIRTUALCAM_MAX_UNPLUG_AFTER) return false;
  }
  *count = value;
  return true;
}

bool virtualcam_device_spec_parse(const char* token, VirtualcamDeviceSpec* entry) {
  static const char unplug_prefix[] = "unplug:";
  const size_t prefix_length = sizeof(unplug_prefix) - 1;
  unsigned long count = VIRTUALCAM_DEFAULT_UNPLUG_AFTER;
  const VirtualcamKind* kind;

  if (strncmp(token, unplug_prefix, prefix_length) == 0) {
    if (!parse_count(token + prefix_length, &count)) return false;
    kind = virtualcam_kind_find("unplug");
  } else {
    kind = virtualcam_kind_find(token);
  }
  if (kind == NULL) return false;
  entry->kind = kind;
  entry->unplug_after = count;
  return true;
}
