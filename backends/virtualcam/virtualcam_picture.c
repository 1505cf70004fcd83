#include "virtualcam_picture.h"

#include <stddef.h>
#include <string.h>

typedef struct {
  uint8_t r, g, b;
} Colour;

static const Colour grey = {128, 128, 128};
static const Colour red = {255, 0, 0};
static const Colour green = {0, 255, 0};
static const Colour blue = {0, 0, 255};
static const Colour white = {255, 255, 255};
static const Colour black = {0, 0, 0};

/* Fills x [x0, x1), y [y0, y1), clipped to the frame: the first row pixel by
 * pixel, the others copied from it. */
static void fill_rect(uint8_t* rgb, int width, int height, int x0, int y0, int x1, int y1, Colour colour) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width) x1 = width;
  if (y1 > height) y1 = height;
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t* first = rgb + ((size_t)y0 * (size_t)width + (size_t)x0) * 3;
  uint8_t* pixel = first;
  for (int x = x0; x < x1; x++, pixel += 3) {
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
  }
  const size_t row_bytes = (size_t)(x1 - x0) * 3;
  for (int y = y0 + 1; y < y1; y++) memcpy(first + (size_t)(y - y0) * (size_t)width * 3, first, row_bytes);
}

/* Columns [start, start + length) of the bar's rows, wrapping round the right
 * edge to the left, as parts; their number. */
static size_t bar_columns(int w, int h, int start, int length, VirtualcamRect parts[2]) {
  const int top = h * 4 / 12, bottom = h * 6 / 12;
  const int end = start + length;
  parts[0] = (VirtualcamRect){start, top, end < w ? end : w, bottom};
  if (end <= w) return 1;
  parts[1] = (VirtualcamRect){0, top, end - w, bottom};
  return 2;
}

static int bar_left(int w, uint64_t frame) { return (int)((frame * 8) % (uint64_t)w); }

/* The bar's parts for frame @frame; their number. */
static size_t bar_parts(int w, int h, uint64_t frame, VirtualcamRect parts[2]) {
  return bar_columns(w, h, bar_left(w, frame), w / 10, parts);
}

static Colour cell_colour(uint64_t frame, int cell) { return ((frame >> (15 - cell)) & 1) ? white : black; }

/* The check cell below counter cell @cell: the counter exclusive-or 0xAAAA,
 * so that at every edge between two cells one band or the other changes
 * colour. */
static Colour check_colour(uint64_t frame, int cell) { return cell_colour(frame ^ 0xAAAA, cell); }

static VirtualcamRect cell_rect(int w, int h, int cell) {
  return (VirtualcamRect){w * cell / 16, h * 10 / 12, w * (cell + 1) / 16, h * 11 / 12};
}

/* The counter cell's check cell, right below it, to the bottom edge. */
static VirtualcamRect check_rect(int w, int h, int cell) {
  return (VirtualcamRect){w * cell / 16, h * 11 / 12, w * (cell + 1) / 16, h};
}

static void fill(uint8_t* rgb, int width, int height, VirtualcamRect part, Colour colour) {
  fill_rect(rgb, width, height, part.x0, part.y0, part.x1, part.y1, colour);
}

/* A counter cell and its check cell in the colours of frame @frame; the part
 * they cover together. */
static VirtualcamRect fill_cell(uint8_t* rgb, int w, int h, uint64_t frame, int cell) {
  const VirtualcamRect counter = cell_rect(w, h, cell), check = check_rect(w, h, cell);
  fill(rgb, w, h, counter, cell_colour(frame, cell));
  fill(rgb, w, h, check, check_colour(frame, cell));
  return (VirtualcamRect){counter.x0, counter.y0, counter.x1, check.y1};
}

void virtualcam_draw_test_picture(uint8_t* rgb, int width, int height, uint64_t frame) {
  if (width < 1 || height < 1) return;
  const int w = width, h = height;

  fill_rect(rgb, w, h, 0, 0, w, h, grey);

  const int marker_width = w / 8, marker_height = h / 6;
  const int left = w / 16, right = w - w / 16 - marker_width;
  const int top = h / 12, bottom = h * 7 / 12;
  fill_rect(rgb, w, h, left, top, left + marker_width, top + marker_height, red);
  fill_rect(rgb, w, h, right, top, right + marker_width, top + marker_height, green);
  fill_rect(rgb, w, h, left, bottom, left + marker_width, bottom + marker_height, blue);

  VirtualcamRect bar[2];
  const size_t bar_count = bar_parts(w, h, frame, bar);
  for (size_t i = 0; i < bar_count; i++) fill(rgb, w, h, bar[i], white);

  for (int i = 0; i < 16; i++) fill_cell(rgb, w, h, frame, i);
}

/* The bar's rows and the counter's lie apart from the markers', so the bar's
 * old place is background grey. */
size_t virtualcam_draw_test_picture_changes(uint8_t* rgb, int width, int height, uint64_t frame,
                                            VirtualcamRect* changed) {
  if (width < 1 || height < 1 || frame == 0) return 0;
  size_t count = 0;
  VirtualcamRect bar[2];
  const int was = bar_left(width, frame - 1), length = width / 10;
  const int moved = (bar_left(width, frame) - was + width) % width;
  /* A bar that moved by less than its width changes only at its two ends: the
   * columns it left turn grey, those it reached white. */
  const int cleared = moved < length ? moved : length;
  const int reached = moved < length ? was + length : bar_left(width, frame);
  if (cleared > 0) {
    size_t parts = bar_columns(width, height, was, cleared, bar);
    for (size_t i = 0; i < parts; i++) {
      fill(rgb, width, height, bar[i], grey);
      changed[count++] = bar[i];
    }
    parts = bar_columns(width, height, reached % width, cleared, bar);
    for (size_t i = 0; i < parts; i++) {
      fill(rgb, width, height, bar[i], white);
      changed[count++] = bar[i];
    }
  }
  for (int i = 0; i < 16; i++) {
    if (((frame ^ (frame - 1)) >> (15 - i) & 1) == 0) continue;
    changed[count++] = fill_cell(rgb, width, height, frame, i);
  }
  return count;
}

void virtualcam_draw_colour_bars(uint8_t* rgb, int width, int height) {
  static const Colour bars[8] = {
      {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
  };
  if (width < 1 || height < 1) return;
  for (int i = 0; i < 8; i++) {
    fill_rect(rgb, width, height, width * i / 8, 0, width * (i + 1) / 8, height, bars[i]);
  }
}

/* xorshift32: fast, and good enough to look like noise. */
static uint32_t next_random(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

void virtualcam_draw_snow(uint8_t* rgb, int width, int height, uint32_t* state) {
  if (width < 1 || height < 1) return;
  if (*state == 0) *state = 0x9e3779b9u; /* xorshift stays at zero otherwise */
  const size_t pixels = (size_t)width * (size_t)height;
  for (size_t i = 0; i < pixels; i++) {
    const uint8_t level = (uint8_t)(next_random(state) >> 24);
    rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = level;
  }
}
