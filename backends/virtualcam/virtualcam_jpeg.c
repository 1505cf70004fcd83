/*
 * Compresses one picture in a single call: libjpeg reads the rows straight from the caller's
 * memory and writes to a block that it allocates itself, which becomes the result.
 */
#include "virtualcam_jpeg.h"

#include <stdio.h>

/* After stdio.h: it uses FILE without declaring it. */
#include <jpeglib.h>

#define QUALITY 85
#define MAX_SIDE 65500 /* JPEG_MAX_DIMENSION */

uint8_t* virtualcam_encode_jpeg(const uint8_t* rgb, int width, int height, size_t* size) {
  if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) return NULL;

  struct jpeg_compress_struct encoder;
  struct jpeg_error_mgr errors;
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  /* NULL and 0 make libjpeg allocate the block and enlarge it as the output grows. */
  unsigned char* out = NULL;
  unsigned long out_size = 0;
  jpeg_mem_dest(&encoder, &out, &out_size);

  encoder.image_width = (JDIMENSION)width;
  encoder.image_height = (JDIMENSION)height;
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, QUALITY, TRUE);
  /* 4:2:2: luma at full size, chroma halved across only. */
  encoder.comp_info[0].h_samp_factor = 2;
  /* The defaults sample luma 2x2, which would halve chroma down as well, so this must follow
     jpeg_set_defaults. */
  encoder.comp_info[0].v_samp_factor = 1;

  jpeg_start_compress(&encoder, TRUE);
  while (encoder.next_scanline < encoder.image_height) {
    JSAMPROW row = (JSAMPROW)(rgb + (size_t)encoder.next_scanline * (size_t)width * 3);
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  /* Writes out what is still buffered and sets out and out_size, so neither is read earlier. */
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  *size = out_size;
  return out;
}
