/* Encoding of a packed RGB picture (see virtualcam_picture.h) as a baseline
 * JPEG with 4:2:2 chroma, the Motion JPEG frames most webcams send. Plain C
 * on libjpeg, no GStreamer. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes @width x @height pixels of @rgb (width * 3 bytes a row). Returns the
 * JPEG in a new block of *@size bytes, which the caller frees with free(), or
 * NULL when the size is not one JPEG can hold (below 1 or above 65,500). */
uint8_t* virtualcam_encode_jpeg(const uint8_t* rgb, int width, int height, size_t* size);

#ifdef __cplusplus
}
#endif
