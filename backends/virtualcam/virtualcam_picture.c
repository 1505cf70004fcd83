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

  /* The moving bar; the part past the right edge comes in again on the left. */
  const int bar_left = (int)((frame * 8) % (uint64_t)w);
  const int bar_right = bar_left + w / 10;
  const int bar_top = h * 4 / 12, bar_bottom = h * 6 / 12;
  fill_rect(rgb, w, h, bar_left, bar_top, bar_right, bar_bottom, white);
  if (bar_right > w) fill_rect(rgb, w, h, 0, bar_top, bar_right - w, bar_bottom, white);

  for (int i = 0; i < 16; i++) {
    const Colour cell = ((frame >> (15 - i)) & 1) ? white : black;
    fill_rect(rgb, w, h, w * i / 16, h * 10 / 12, w * (i + 1) / 16, h * 11 / 12, cell);
  }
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
