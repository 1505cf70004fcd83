/*
 * Holds the constant table of device kinds and turns a device token into an entry of it plus two
 * numbers. The parser cuts a token at its "@", reads the rate behind it, then takes the rest as
 * either the unplugging form with a frame count or a bare name to look up. Both ways end in the
 * same search of the table, and the result points into the table, so it stays valid for the whole
 * run and is not freed.
 */
#include "virtualcam_kinds.h"

#include <string.h>

static const VirtualcamSize camera_sizes[] = {{640, 480}, {320, 240}, {1280, 720}};
static const VirtualcamSize card_sizes[] = {{640, 480}, {320, 240}};
static const VirtualcamSize no640_sizes[] = {{320, 240}, {800, 600}};
static const VirtualcamSize hd_sizes[] = {{1280, 720}};
static const VirtualcamSize full_hd_sizes[] = {{1920, 1080}};

// Gives two initialisers, the pointer and the count, for the neighbouring fields sizes and
// n_sizes. It needs the array itself: with a pointer the count would be wrong.
#define SIZES(array) array, sizeof(array) / sizeof(array[0])

/* Thousands of formats: 48 widths (160 to 912) x 24 heights (96 to 280), then
 * 640x480 last of all. */
// clang-format off
#define HEIGHTS_4(w, h) {w, h}, {w, h + 8}, {w, h + 16}, {w, h + 24}
// Each HEIGHTS_4 covers four steps of 8, so the bases lie 32 apart: 96 gives 96, 104, 112 and 120,
// and the next starts at 128.
#define HEIGHTS_24(w) \
  HEIGHTS_4(w, 96), HEIGHTS_4(w, 128), HEIGHTS_4(w, 160), HEIGHTS_4(w, 192), HEIGHTS_4(w, 224), HEIGHTS_4(w, 256)
// Four widths 16 apart, so the bases in the table go up by 64: 160 gives 160, 176, 192 and 208,
// then 224 follows.
#define WIDTHS_4(w) HEIGHTS_24(w), HEIGHTS_24(w + 16), HEIGHTS_24(w + 32), HEIGHTS_24(w + 48)
static const VirtualcamSize many_sizes[] = {
    WIDTHS_4(160), WIDTHS_4(224), WIDTHS_4(288), WIDTHS_4(352), WIDTHS_4(416), WIDTHS_4(480),
    WIDTHS_4(544), WIDTHS_4(608), WIDTHS_4(672), WIDTHS_4(736), WIDTHS_4(800), WIDTHS_4(864),
    {640, 480},
};
// clang-format on
_Static_assert(sizeof(many_sizes) / sizeof(many_sizes[0]) == 48 * 24 + 1, "48 x 24 sizes and 640x480");

/* 150 bytes, so that a viewer has to cut or scroll it. */
#define LONG_NAME                                                             \
  "Virtual Camera With A Very Long Name That Keeps Going Well Past Any "      \
  "Column Or Field Width A Viewer Might Reserve For It, Padded To 150 Bytes " \
  "123456789"
// sizeof counts the closing NUL too, hence 151.
_Static_assert(sizeof(LONG_NAME) == 151, "the long name is 150 bytes");

// The values follow the field order of VirtualcamKind. A token must be unique, as the first match
// wins, and must not contain "@", where the parser cuts.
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
    {"nostart", "Virtual Camera That Does Not Start", NULL, false, VIRTUALCAM_BEHAVIOUR_NOSTART,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_YUV_BGR},
    {"adjusting", "Virtual Camera That Adjusts Its Size", NULL, false, VIRTUALCAM_BEHAVIOUR_ADJUST,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_YUV_BGR},
    {"latefail", "Virtual Camera That Fails Late", NULL, false, VIRTUALCAM_BEHAVIOUR_LATE_FAIL,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_YUV_BGR},

    /* Cameras that deliver one kind of format only. */
    {"bayer", "Virtual Bayer Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_BAYER},
    {"h264", "Virtual H.264 Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_H264},
    {"gray", "Virtual Grey Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_GRAY},
    {"unfixed", "Virtual Camera Of Unfixed Caps", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_UNFIXED},

    /* Devices that misbehave. */
    {"slow", "Virtual Slow Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_SLOW, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"counting", "Virtual Counting Camera", NULL, false, VIRTUALCAM_BEHAVIOUR_COUNT, SIZES(camera_sizes),
     VIRTUALCAM_FORMATS_YUV_BGR},
    {"manyformats", "Virtual Camera With Thousands Of Formats", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL,
     SIZES(many_sizes), VIRTUALCAM_FORMATS_YUV_BGR},
    {"ctlname", "Virtual\nControl\tCamera\x01\x7f", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL,
     SIZES(camera_sizes), VIRTUALCAM_FORMATS_YUV_BGR},

    /* HD webcams: one size, one compressed format. */
    {"mjpeg720", "Virtual HD Camera (MJPEG)", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(hd_sizes),
     VIRTUALCAM_FORMATS_MJPEG},
    {"mjpeg1080", "Virtual Full HD Camera (MJPEG)", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL,
     SIZES(full_hd_sizes), VIRTUALCAM_FORMATS_MJPEG},
    {"h264_720", "Virtual HD Camera (H.264)", NULL, false, VIRTUALCAM_BEHAVIOUR_NORMAL, SIZES(hd_sizes),
     VIRTUALCAM_FORMATS_H264},
};

/* The kind named by the @length characters at @name. */
static const VirtualcamKind* find_prefix(const char* name, size_t length) {
  for (size_t i = 0; i < sizeof(kinds) / sizeof(kinds[0]); i++) {
    // The lengths are compared first, so "cam" does not find "camera", while the first 6
    // characters of "camera@15" do.
    if (strlen(kinds[i].token) == length && strncmp(kinds[i].token, name, length) == 0) return &kinds[i];
  }
  return NULL;
}

// The whole string has to match, so "camera@15" and "unplug:30" give NULL here.
const VirtualcamKind* virtualcam_kind_find(const char* name) { return find_prefix(name, strlen(name)); }

/* The @length characters at @text: decimal digits only, no sign or blanks, at
 * most @max. */
static bool parse_count(const char* text, size_t length, unsigned long max, unsigned long* count) {
  // Built up in a local, so that *count keeps its old value when the text is refused.
  unsigned long value = 0;
  // Refuses "camera@" and "unplug:", where the number is left out.
  if (length == 0) return false;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (unsigned long)(text[i] - '0');
    // Tested after each digit, so a long number stops early: with a limit of 120, "1215" is
    // refused at 121.
    if (value > max) return false;
  }
  *count = value;
  return true;
}

bool virtualcam_device_choice_parse(const char* token, VirtualcamDeviceChoice* entry) {
  static const char unplug_prefix[] = "unplug:";
  const size_t prefix_length = sizeof(unplug_prefix) - 1;
  // These defaults stand when the token leaves the number out.
  unsigned long count = VIRTUALCAM_DEFAULT_UNPLUG_AFTER;
  unsigned long rate = VIRTUALCAM_DEFAULT_FRAME_RATE;
  const VirtualcamKind* kind;

  // The first "@" counts: "camera@15@20" leaves "15@20" as the rate, which fails on its second
  // "@".
  const char* at = strchr(token, '@');
  const size_t name_length = at != NULL ? (size_t)(at - token) : strlen(token);
  // parse_count accepts 0, so a rate of zero is refused separately.
  if (at != NULL && (!parse_count(at + 1, strlen(at + 1), VIRTUALCAM_MAX_FRAME_RATE, &rate) || rate == 0)) {
    return false;
  }
  // A plain "unplug" is shorter than the prefix and goes to the ordinary lookup, keeping the
  // default count.
  if (name_length >= prefix_length && strncmp(token, unplug_prefix, prefix_length) == 0) {
    // In "unplug:30@15" the name is 9 characters long and the prefix 7, which leaves the 2 digits
    // of "30". A count of 0 is accepted, unlike a rate of 0.
    if (!parse_count(token + prefix_length, name_length - prefix_length, VIRTUALCAM_MAX_UNPLUG_AFTER, &count))
      return false;
    // The table lists this kind without the colon, so the prefix itself would not be found.
    kind = virtualcam_kind_find("unplug");
  } else {
    kind = find_prefix(token, name_length);
  }
  if (kind == NULL) return false;
  // Nothing is written before every check has passed, so a refused token cannot leave a
  // half-filled entry. Kinds other than the unplugging one get the default count as well.
  entry->kind = kind;
  entry->unplug_after = count;
  entry->frame_rate = (int)rate;
  return true;
}
