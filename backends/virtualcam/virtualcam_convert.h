/* Conversion of a packed RGB picture (see virtualcam_picture.h) into the raw
 * formats the virtual devices deliver. Plain C, no GStreamer. The source is
 * width * 3 bytes a row; each destination plane has its own stride. Odd
 * widths and heights are handled (the last column or row shares chroma with
 * itself). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Which RGB -> YCbCr matrix to use; both give limited range (Y 16..235,
 * Cb/Cr 16..240), as a consumer assumes when the caps name no colorimetry. */
typedef enum {
  VIRTUALCAM_MATRIX_BT601,
  VIRTUALCAM_MATRIX_BT709,
} VirtualcamMatrix;

typedef struct {
  uint8_t* data;
  size_t stride; /* bytes from one row to the next */
} VirtualcamPlane;

/* Packed 24-bit B, G, R, rows top-down. */
void virtualcam_convert_to_bgr(const uint8_t* rgb, int width, int height, VirtualcamPlane out);

/* Packed 4:2:2 Y0 Cb Y1 Cr; each pair of pixels shares the mean of its chroma. */
void virtualcam_convert_to_yuy2(const uint8_t* rgb, int width, int height, VirtualcamMatrix matrix,
                                VirtualcamPlane out);

/* Planar 4:2:0; each 2 x 2 block shares the mean of its chroma. */
void virtualcam_convert_to_i420(const uint8_t* rgb, int width, int height, VirtualcamMatrix matrix,
                                VirtualcamPlane y, VirtualcamPlane u, VirtualcamPlane v);

/* 8-bit grey, full range: the BT.601 luma of each pixel (GStreamer's GRAY8). */
void virtualcam_convert_to_gray(const uint8_t* rgb, int width, int height, VirtualcamPlane out);

/* 8-bit Bayer mosaic: one colour a pixel, as @pattern ("bggr", "gbrg", "grbg"
 * or "rggb": the colours of the first two pixels of the first row, then of
 * the second) names them. False, with nothing written, for another pattern. */
bool virtualcam_convert_to_bayer(const uint8_t* rgb, int width, int height, const char* pattern,
                                 VirtualcamPlane out);

#ifdef __cplusplus
}
#endif
