/*
 * Turns a packed RGB picture into BGR, YUY2, I420, grey or Bayer bytes, written straight into
 * planes that the caller owns and has sized. Each converter walks the picture row by row, finding
 * source pixels through one address helper and destination rows through the plane's stride. The
 * two YCbCr converters pick a coefficient table once per call and share the integer luma and
 * chroma formulas. Nothing is allocated and the only shared state is constant, so calls with
 * separate buffers do not affect each other.
 */
#include "virtualcam_convert.h"

/* 8-bit fixed-point coefficients (x 256), rounded so that each chroma row sums
 * to zero and a grey stays exactly neutral. */
typedef struct {
  int yr, yg, yb;
  int ur, ug, ub;
  int vr, vg, vb;
} Coefficients;

/* Both luma rows sum to 220, so white gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235, whichever
   matrix is used. */
static const Coefficients bt601 = {66, 129, 25, -38, -74, 112, 112, -94, -18};
static const Coefficients bt709 = {47, 157, 16, -26, -86, 112, 112, -102, -10};

/* Any value other than BT709 falls back to BT.601. */
static const Coefficients* coefficients_for(VirtualcamMatrix matrix) {
  return matrix == VIRTUALCAM_MATRIX_BT709 ? &bt709 : &bt601;
}

/* The offsets keep every intermediate value positive before the shift. */
static uint8_t luma(const Coefficients* c, int r, int g, int b) {
  return (uint8_t)(((c->yr * r + c->yg * g + c->yb * b + 128) >> 8) + 16);
}

/* The 128 * 256 term centres the result on 128, and the last 128 rounds. Pure blue has kb = 112
   for Cb: (28560 + 32896) >> 8 = 240, the top of the range. */
static uint8_t chroma(int kr, int kg, int kb, int r, int g, int b) {
  return (uint8_t)((kr * r + kg * g + kb * b + 128 * 256 + 128) >> 8);
}

/* Widening to size_t before multiplying keeps the offset of a large picture from overflowing int.
   Coordinates are not checked, so callers clamp them first. */
static const uint8_t* pixel_at(const uint8_t* rgb, int width, int x, int y) {
  return rgb + ((size_t)y * (size_t)width + (size_t)x) * 3;
}

void virtualcam_convert_to_bgr(const uint8_t* rgb, int width, int height, VirtualcamPlane out) {
  for (int y = 0; y < height; y++) {
    const uint8_t* src = pixel_at(rgb, width, 0, y);
    uint8_t* dst = out.data + (size_t)y * out.stride;
    for (int x = 0; x < width; x++, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

void virtualcam_convert_to_yuy2(const uint8_t* rgb, int width, int height, VirtualcamMatrix matrix,
                                VirtualcamPlane out) {
  const Coefficients* c = coefficients_for(matrix);
  for (int y = 0; y < height; y++) {
    uint8_t* dst = out.data + (size_t)y * out.stride;
    for (int x = 0; x < width; x += 2, dst += 4) {
      const uint8_t* p0 = pixel_at(rgb, width, x, y);
      /* At an odd width the last pixel pairs with itself, yet four bytes are still written: a
         width of 5 needs a stride of at least 12. */
      const uint8_t* p1 = x + 1 < width ? p0 + 3 : p0;
      const int r = (p0[0] + p1[0] + 1) / 2, g = (p0[1] + p1[1] + 1) / 2, b = (p0[2] + p1[2] + 1) / 2;
      dst[0] = luma(c, p0[0], p0[1], p0[2]);
      dst[1] = chroma(c->ur, c->ug, c->ub, r, g, b);
      dst[2] = luma(c, p1[0], p1[1], p1[2]);
      dst[3] = chroma(c->vr, c->vg, c->vb, r, g, b);
    }
  }
}

void virtualcam_convert_to_i420(const uint8_t* rgb, int width, int height, VirtualcamMatrix matrix,
                                VirtualcamPlane y_plane, VirtualcamPlane u_plane, VirtualcamPlane v_plane) {
  const Coefficients* c = coefficients_for(matrix);
  for (int y = 0; y < height; y++) {
    const uint8_t* src = pixel_at(rgb, width, 0, y);
    uint8_t* dst = y_plane.data + (size_t)y * y_plane.stride;
    for (int x = 0; x < width; x++, src += 3) dst[x] = luma(c, src[0], src[1], src[2]);
  }
  /* Chroma planes need (width + 1) / 2 columns and (height + 1) / 2 rows, because an odd edge
     still yields a sample. */
  for (int y = 0; y < height; y += 2) {
    const int y1 = y + 1 < height ? y + 1 : y;
    uint8_t* u = u_plane.data + (size_t)(y / 2) * u_plane.stride;
    uint8_t* v = v_plane.data + (size_t)(y / 2) * v_plane.stride;
    for (int x = 0; x < width; x += 2) {
      const int x1 = x + 1 < width ? x + 1 : x;
      const uint8_t* p[4] = {pixel_at(rgb, width, x, y), pixel_at(rgb, width, x1, y),
                             pixel_at(rgb, width, x, y1), pixel_at(rgb, width, x1, y1)};
      const int r = (p[0][0] + p[1][0] + p[2][0] + p[3][0] + 2) / 4;
      const int g = (p[0][1] + p[1][1] + p[2][1] + p[3][1] + 2) / 4;
      const int b = (p[0][2] + p[1][2] + p[2][2] + p[3][2] + 2) / 4;
      u[x / 2] = chroma(c->ur, c->ug, c->ub, r, g, b);
      v[x / 2] = chroma(c->vr, c->vg, c->vb, r, g, b);
    }
  }
}

/* The weights sum to 256, so a grey pixel keeps its exact value and white stays 255. */
void virtualcam_convert_to_gray(const uint8_t* rgb, int width, int height, VirtualcamPlane out) {
  for (int y = 0; y < height; y++) {
    const uint8_t* src = pixel_at(rgb, width, 0, y);
    uint8_t* dst = out.data + (size_t)y * out.stride;
    for (int x = 0; x < width; x++, src += 3)
      dst[x] = (uint8_t)((77 * src[0] + 150 * src[1] + 29 * src[2] + 128) >> 8);
  }
}

/* The RGB component (0 red, 1 green, 2 blue) of each of the pattern's four
 * places; false when a letter is none of r, g, b or the pattern is not four. */
static bool parse_pattern(const char* pattern, int components[4]) {
  for (int i = 0; i < 4; i++) {
    switch (pattern[i]) {
      case 'r':
        components[i] = 0;
        break;
      case 'g':
        components[i] = 1;
        break;
      case 'b':
        components[i] = 2;
        break;
      default:
        return false;
    }
  }
  /* A shorter string has already failed in the loop at its terminator, before anything past it is
     read; this rejects longer ones. */
  return pattern[4] == '\0';
}

bool virtualcam_convert_to_bayer(const uint8_t* rgb, int width, int height, const char* pattern,
                                 VirtualcamPlane out) {
  int components[4];
  /* Parsing comes before the first write, so a rejected pattern leaves the output untouched. */
  if (pattern == NULL || !parse_pattern(pattern, components)) return false;
  for (int y = 0; y < height; y++) {
    const uint8_t* src = pixel_at(rgb, width, 0, y);
    uint8_t* dst = out.data + (size_t)y * out.stride;
    /* Picks the pattern half for this row: "bggr" parses to 2, 1, 1, 0, so odd rows use 1, 0 and
       alternate green and red. */
    const int* row = components + (y % 2) * 2;
    for (int x = 0; x < width; x++, src += 3) dst[x] = src[row[x % 2]];
  }
  return true;
}
