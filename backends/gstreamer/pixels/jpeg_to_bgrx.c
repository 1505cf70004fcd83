#include "backends/gstreamer/pixels/jpeg_to_bgrx.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* After stdio.h: it uses FILE without declaring it. */
#include <jpeglib.h>

struct JpegToBgrx {
  struct jpeg_decompress_struct decoder;
  struct jpeg_error_mgr errors;
  jmp_buf failed;
  bool started;
  /* The frame's whole pixels at the chosen scale: libjpeg also gives the last
   * part pixel of a side that does not divide by the scale, made partly of
   * the encoder's padding, which is cut off. */
  JDIMENSION width, height;
  uint8_t* spare_row; /* for the rows, and the part of a row, cut off */
  size_t spare_bytes;
  char message[JMSG_LENGTH_MAX];
};

/* libjpeg's fatal errors come back to the setjmp of the call that made them. */
static void exit_on_error(j_common_ptr common) {
  JpegToBgrx* reader = (JpegToBgrx*)common->client_data;
  common->err->format_message(common, reader->message);
  longjmp(reader->failed, 1);
}

/* Warnings (a frame cut short, stray bytes) are libjpeg's to mend; nothing is
 * printed. */
static void keep_quiet(j_common_ptr common) { (void)common; }

/* False when libjpeg could not make its decoder (out of memory). */
static bool create_decoder(JpegToBgrx* reader) {
  if (setjmp(reader->failed)) return false;
  jpeg_create_decompress(&reader->decoder);
  return true;
}

JpegToBgrx* jpeg_to_bgrx_new(void) {
  JpegToBgrx* reader = calloc(1, sizeof *reader);
  if (reader == NULL) return NULL;
  reader->decoder.err = jpeg_std_error(&reader->errors);
  reader->errors.error_exit = exit_on_error;
  reader->errors.output_message = keep_quiet;
  reader->decoder.client_data = reader;
  if (!create_decoder(reader)) {
    free(reader);
    return NULL;
  }
  return reader;
}

void jpeg_to_bgrx_free(JpegToBgrx* reader) {
  if (reader == NULL) return;
  jpeg_destroy_decompress(&reader->decoder);
  free(reader->spare_row);
  free(reader);
}

/* The largest of 8, 4, 2 that keeps side / denominator whole pixels at least
 * least, or 1. */
static unsigned int denominator_for(unsigned int side, int least) {
  unsigned int denominator = 8;
  while (denominator > 1 && side / denominator < (unsigned int)least) denominator /= 2;
  return denominator;
}

static bool fail(JpegToBgrx* reader, const char* message) {
  snprintf(reader->message, sizeof reader->message, "%s", message);
  return false;
}

bool jpeg_to_bgrx_start(JpegToBgrx* reader, const uint8_t* data, size_t size, int min_width, int min_height,
                        int* width, int* height) {
  j_decompress_ptr decoder = &reader->decoder;
  reader->message[0] = '\0';
  if (reader->started) jpeg_abort_decompress(decoder);
  reader->started = false;
  if (data == NULL || size == 0) return fail(reader, "empty frame");
  if (setjmp(reader->failed)) {
    jpeg_abort_decompress(decoder);
    return false;
  }
  jpeg_mem_src(decoder, data, (unsigned long)size);
  if (jpeg_read_header(decoder, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(decoder);
    return fail(reader, "no picture in the frame");
  }
  if (decoder->image_width > JPEG_TO_BGRX_MAX_SIDE || decoder->image_height > JPEG_TO_BGRX_MAX_SIDE) {
    jpeg_abort_decompress(decoder);
    return fail(reader, "frame larger than 8192 x 8192");
  }
  const unsigned int across = denominator_for(decoder->image_width, min_width);
  const unsigned int down = denominator_for(decoder->image_height, min_height);
  decoder->scale_num = 1;
  decoder->scale_denom = across > down ? down : across;
  decoder->out_color_space = JCS_EXT_BGRX;
  decoder->dct_method = JDCT_IFAST;
  jpeg_start_decompress(decoder);
  const size_t row_bytes = (size_t)decoder->output_width * 4;
  if (reader->spare_bytes < row_bytes) {
    free(reader->spare_row);
    reader->spare_bytes = 0;
    reader->spare_row = malloc(row_bytes);
    if (reader->spare_row == NULL) {
      jpeg_abort_decompress(decoder);
      return fail(reader, "out of memory");
    }
    reader->spare_bytes = row_bytes;
  }
  reader->width = decoder->image_width / decoder->scale_denom;
  reader->height = decoder->image_height / decoder->scale_denom;
  if (reader->width < 1) reader->width = 1;
  if (reader->height < 1) reader->height = 1;
  reader->started = true;
  *width = (int)reader->width;
  *height = (int)reader->height;
  return true;
}

bool jpeg_to_bgrx_finish(JpegToBgrx* reader, uint8_t* bgrx, size_t stride) {
  j_decompress_ptr decoder = &reader->decoder;
  reader->message[0] = '\0';
  if (!reader->started) return fail(reader, "no frame started");
  reader->started = false;
  const size_t row_bytes = (size_t)reader->width * 4;
  if (stride < row_bytes) {
    jpeg_abort_decompress(decoder);
    return fail(reader, "rows too short for the frame");
  }
  if (setjmp(reader->failed)) {
    jpeg_abort_decompress(decoder);
    return false;
  }
  /* Rows libjpeg makes wider than the frame's, and rows past its end, go
   * through the spare row. */
  const bool cut_across = decoder->output_width > reader->width;
  while (decoder->output_scanline < decoder->output_height) {
    const JDIMENSION line = decoder->output_scanline;
    uint8_t* target = line < reader->height ? bgrx + (size_t)line * stride : NULL;
    JSAMPROW row = target != NULL && !cut_across ? target : reader->spare_row;
    if (jpeg_read_scanlines(decoder, &row, 1) != 1) {
      jpeg_abort_decompress(decoder);
      return fail(reader, "the frame's rows did not come");
    }
    if (target != NULL && row != target) memcpy(target, row, row_bytes);
  }
  jpeg_finish_decompress(decoder);
  return true;
}

const char* jpeg_to_bgrx_message(const JpegToBgrx* reader) { return reader->message; }
