/*
 * Turns packed pixel rows into one complete JPEG in memory, in a single pass through libjpeg's
 * compressor. The caller's pixels must hold width x height x 3 bytes, or x 1 for grey, since
 * nothing here checks the length.
 */
#include "tests/jpeg/jpeg_encoding.h"

#include <cstdio>
#include <cstdlib>

// (after cstdio)
#include <jpeglib.h>

namespace gst_test {

std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& pixels, int width, int height,
                                     bool grey, int luma_across, int luma_down) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output with malloc and settles out and size only when compression
  // finishes, so the copy comes after that and free releases it.
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = grey ? 1 : 3;
  encoder.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 85, TRUE);
  // Sampling factors go in after jpeg_set_defaults, which would overwrite them.
  if (!grey) {
    encoder.comp_info[0].h_samp_factor = luma_across;
    encoder.comp_info[0].v_samp_factor = luma_down;
  }
  jpeg_start_compress(&encoder, TRUE);
  const std::size_t row_bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(encoder.input_components);
  while (encoder.next_scanline < encoder.image_height) {
    // libjpeg reads the rows, though its type says otherwise.
    JSAMPROW rows[] = {const_cast<std::uint8_t*>(pixels.data()) + encoder.next_scanline * row_bytes};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace gst_test
