/* The pictures the virtual devices show, drawn as packed RGB (3 bytes a
 * pixel, R first, rows top-down, width * 3 bytes a row). Plain C, no
 * GStreamer. Every position is proportional to the frame size and computed
 * in integers, so that a test can predict each pixel. Any size is accepted;
 * a width or height below 1 draws nothing. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The camera picture for frame number @frame (0 for the first frame):
 * - mid grey (128,128,128) background;
 * - red (255,0,0) marker at x [w/16, w/16 + w/8), y [h/12, h/12 + h/6);
 * - green (0,255,0) marker at x [w - w/16 - w/8, w - w/16), the same rows;
 * - blue (0,0,255) marker at x [w/16, w/16 + w/8), y [h*7/12, h*7/12 + h/6);
 *   nothing at the bottom right, so that a turned or mirrored frame shows;
 * - a white bar, w/10 wide, y [h*4/12, h*6/12), its left edge at
 *   x = (frame * 8) mod w, wrapping round the right edge;
 * - a frame counter in y [h*10/12, h*11/12): 16 cells, cell i at
 *   x [w*i/16, w*(i+1)/16) white when bit (15 - i) of the frame number is set,
 *   black otherwise;
 * - a check band right below the counter, in y [h*11/12, h): 16 cells as
 *   the counter's, showing the frame number exclusive-or 0xAAAA (the inverse
 *   of each even cell, each odd cell as it is). A reader can then tell a
 *   whole counter from one torn between two frames, and, since at every edge
 *   between two cells one of the bands changes colour, from one read at the
 *   wrong place or scale. */
void virtualcam_draw_test_picture(uint8_t* rgb, int width, int height, uint64_t frame);

/* A part of a picture: x [x0, x1), y [y0, y1). */
typedef struct {
  int x0, y0, x1, y1;
} VirtualcamRect;

/* The most parts virtualcam_draw_test_picture_changes redraws: the columns
 * the bar left and those it reached (two parts each when they wrap) and the
 * 16 cells, each with its check cell. */
#define VIRTUALCAM_MAX_CHANGES 20

/* Turns @rgb, which holds the camera picture of frame @frame - 1 (@frame at
 * least 1), into that of frame @frame by redrawing only what differs: the bar's
 * columns it left and those it reached, and the counter cells whose bit
 * changed with their check cells.
 * The parts redrawn go to @changed (room for VIRTUALCAM_MAX_CHANGES); their
 * number is returned. */
size_t virtualcam_draw_test_picture_changes(uint8_t* rgb, int width, int height, uint64_t frame,
                                            VirtualcamRect* changed);

/* 8 vertical bars of full intensity, bar i at x [w*i/8, w*(i+1)/8): white,
 * yellow, cyan, green, magenta, red, blue, black. */
void virtualcam_draw_colour_bars(uint8_t* rgb, int width, int height);

/* Grey noise: each pixel a random grey. @state carries the generator from one
 * frame to the next, so that each frame differs; any value will do to start. */
void virtualcam_draw_snow(uint8_t* rgb, int width, int height, uint32_t* state);

#ifdef __cplusplus
}
#endif
