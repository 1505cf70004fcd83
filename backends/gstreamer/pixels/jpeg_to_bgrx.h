/* A Motion JPEG frame decoded straight to BGRx at a reduced size: libjpeg
 * scales in its inverse DCT by 1/2, 1/4 or 1/8, which skips most of the work of
 * decoding every pixel of a frame much larger than the picture it is shown
 * as. In C, because libjpeg reports errors by longjmp. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frames wider or taller than this are refused before anything is allocated. */
#define JPEG_TO_BGRX_MAX_SIDE 8192

typedef struct JpegToBgrx JpegToBgrx;

/* NULL when out of memory. */
JpegToBgrx* jpeg_to_bgrx_new(void);
void jpeg_to_bgrx_free(JpegToBgrx* reader);

/* Reads the header of the frame in data (size bytes, kept by the caller until
 * jpeg_to_bgrx_finish) and chooses the smallest of the frame's size
 * divided by 1, 2, 4 or 8 that is still at least min_width x min_height (the
 * frame's own size when it is smaller). The size the frame decodes to, in whole
 * pixels, goes to *width and *height. False, with a message, for data that is not a JPEG frame
 * it can decode; a frame started before and not finished is dropped. */
bool jpeg_to_bgrx_start(JpegToBgrx* reader, const uint8_t* data, size_t size, int min_width, int min_height,
                        int* width, int* height);

/* Decodes the started frame into *height rows of *width BGRx pixels, stride
 * bytes apart (at least 4 x width), from bgrx on. A frame whose data ends early
 * is completed in grey, as libjpeg does. False, with a message, when the data
 * is broken or no frame was started. */
bool jpeg_to_bgrx_finish(JpegToBgrx* reader, uint8_t* bgrx, size_t stride);

/* What went wrong last, or "" */
const char* jpeg_to_bgrx_message(const JpegToBgrx* reader);

#ifdef __cplusplus
}
#endif
