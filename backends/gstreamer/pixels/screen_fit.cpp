/*
 * Turns a video frame into a BGRx picture of a requested size, scaling it where the sizes differ.
 * Covers decides from the format, colorimetry and interlacing whether a frame can be handled, and
 * Fit asks it first, so the helpers may rely on a converter or, for YUV, a matrix being there. YUV
 * and grey frames are scaled before the conversion to BGRx, packed RGB after it. Only the YUV
 * conversions are shared out through RowBands; the other steps stay on the calling thread. The
 * scratch memory is reused between frames, so calls to Fit on one object must not overlap.
 */
#include "backends/gstreamer/pixels/screen_fit.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

namespace gst_media {

namespace {

using libyuv::YuvConstants;

// libyuv's constants for a colorimetry; null for a matrix or range it has none for.
const YuvConstants* MatrixOf(const GstVideoColorimetry& colorimetry) {
  // An unknown range is refused, because the same byte means different levels: luma 16 is black in
  // limited range but a dark grey in full range.
  if (colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255 && colorimetry.range != GST_VIDEO_COLOR_RANGE_16_235)
    return nullptr;
  const bool full = colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  // libyuv's names do not spell out the range: JPEG, F709 and V2020 are its full-range sets, I601,
  // H709 and 2020 the limited ones.
  switch (colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601:
      return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    case GST_VIDEO_COLOR_MATRIX_BT709:
      return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
      return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
      return nullptr;
  }
}

// How the two chroma planes are reduced: k420 halves them both ways, k422 only across, k444 not at
// all.
enum class Chroma { k420, k422, k444 };

// Odd sides round up, so that the last column or row still has its chroma: 5 pixels across at
// 4:2:0 need 3 samples, not 2.
int ChromaWidth(int width, Chroma chroma) { return chroma == Chroma::k444 ? width : (width + 1) / 2; }
int ChromaHeight(int height, Chroma chroma) { return chroma == Chroma::k420 ? (height + 1) / 2 : height; }

// The size of three planes without padding between rows: 640 x 480 takes 307200 bytes of luma and,
// at 4:2:0, 2 x 320 x 240 of chroma, 460800 in all.
std::size_t PlanarBytes(int width, int height, Chroma chroma) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
         2 * static_cast<std::size_t>(ChromaWidth(width, chroma)) *
             static_cast<std::size_t>(ChromaHeight(height, chroma));
}

// The memory never shrinks, so a steady stream stops allocating after its first frame. Growing may
// move the block and leave earlier pointers into it dangling, so a caller that keeps two areas in
// one vector has to ask for their total at once.
std::uint8_t* Grow(std::vector<std::uint8_t>& scratch, std::size_t bytes) {
  if (scratch.size() < bytes) scratch.resize(bytes);
  return scratch.data();
}

// Three planes of one picture, as a frame or the scratch memory holds them.
struct Planar {
  const std::uint8_t* y;
  int y_stride;
  const std::uint8_t* u;
  int u_stride;
  const std::uint8_t* v;
  int v_stride;
};

bool PlanarToBgrx(const Planar& in, Chroma chroma, const YuvConstants* matrix, std::uint8_t* destination,
                  int stride, int width, int height) {
  switch (chroma) {
    case Chroma::k420:
      return libyuv::I420ToARGBMatrix(in.y, in.y_stride, in.u, in.u_stride, in.v, in.v_stride, destination,
                                      stride, matrix, width, height) == 0;
    case Chroma::k422:
      return libyuv::I422ToARGBMatrix(in.y, in.y_stride, in.u, in.u_stride, in.v, in.v_stride, destination,
                                      stride, matrix, width, height) == 0;
    case Chroma::k444:
      return libyuv::I444ToARGBMatrix(in.y, in.y_stride, in.u, in.u_stride, in.v, in.v_stride, destination,
                                      stride, matrix, width, height) == 0;
  }
  // Reached only by a value outside the enumeration.
  return false;
}

// The same over the picture's rows in bands.
bool PlanarToBgrxInBands(const Planar& in, Chroma chroma, const YuvConstants* matrix,
                         std::uint8_t* destination, int stride, int width, int height, RowBands& bands) {
  // At 4:2:0 two picture rows share one chroma row, so a band must begin on an even row: the band
  // from row 32 starts at chroma row 16. A band from an odd row would pair its rows with the wrong
  // chroma.
  const int shared_rows = chroma == Chroma::k420 ? 2 : 1;
  return bands.Run(height, shared_rows, [&](int top, int rows) {
    const int chroma_top = top / shared_rows;
    const Planar band{in.y + static_cast<std::ptrdiff_t>(top) * in.y_stride,        in.y_stride,
                      in.u + static_cast<std::ptrdiff_t>(chroma_top) * in.u_stride, in.u_stride,
                      in.v + static_cast<std::ptrdiff_t>(chroma_top) * in.v_stride, in.v_stride};
    return PlanarToBgrx(band, chroma, matrix, destination + static_cast<std::ptrdiff_t>(top) * stride, stride,
                        width, rows);
  });
}

// One plane scaled (bilinear) into out. libyuv scales across with a general
// column filter, several times slower than the rest; where the plane is halved
// across (a 1280-wide camera's on the pane), bilinear takes the mean of each
// pair of columns, which splitting the even and odd columns apart and
// averaging them gives as well, after the rows are scaled.
bool ScalePlaneBilinear(const std::uint8_t* in, int in_stride, int in_width, int in_height, std::uint8_t* out,
                        int out_stride, int width, int height, std::vector<std::uint8_t>& halving) {
  // The short way needs exactly twice the columns and no enlarging down: 1280 x 720 to 640 x 480
  // takes it, 1280 to 600 across does not.
  if (in_width != 2 * width || in_height < height) {
    libyuv::ScalePlane(in, in_stride, in_width, in_height, out, out_stride, width, height,
                       libyuv::kFilterBilinear);
    return true;
  }
  const std::size_t half_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool same_height = in_height == height;
  // The block holds the row-scaled plane at its old width, then the even columns, then the odd
  // ones. From 1280 x 720 to 640 x 480 that is 614400 + 307200 + 307200 bytes; with equal heights
  // the first part is left out.
  std::uint8_t* rows = Grow(halving, 2 * half_bytes + (same_height ? 0 : 2 * half_bytes));
  std::uint8_t* even = rows + (same_height ? 0 : 2 * half_bytes);
  std::uint8_t* odd = even + half_bytes;
  if (!same_height) {
    // The width stays as it is, so this step filters between rows only.
    libyuv::ScalePlane(in, in_stride, in_width, in_height, rows, in_width, in_width, height,
                       libyuv::kFilterBilinear);
    in = rows;
    in_stride = in_width;
  }
  // The splitter for interleaved chroma serves here for any plane: bytes 0, 2, 4 go to even and 1,
  // 3, 5 to odd. Its width counts pairs, hence width and not in_width.
  libyuv::SplitUVPlane(in, in_stride, even, width, odd, width, width, height);
  // 128 out of 256 weighs both halves equally: neighbouring columns of 10 and 20 become 15.
  return libyuv::InterpolatePlane(even, width, odd, width, out, out_stride, width, height, 128) == 0;
}

// in (in_width x in_height) scaled to width x height into scaled, which holds
// PlanarBytes(width, height, chroma); out describes it.
bool ScalePlanar(const Planar& in, int in_width, int in_height, Chroma chroma, std::uint8_t* scaled,
                 int width, int height, Planar& out, std::vector<std::uint8_t>& halving) {
  const int chroma_width = ChromaWidth(width, chroma);
  const int chroma_height = ChromaHeight(height, chroma);
  std::uint8_t* y = scaled;
  std::uint8_t* u = y + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::uint8_t* v = u + static_cast<std::size_t>(chroma_width) * chroma_height;
  // The scaled planes lie back to back, so each stride is simply the plane's width.
  out = {y, width, u, chroma_width, v, chroma_width};
  // Each picture's chroma size follows from its own luma size. At 4:2:0, 1280 x 720 to 640 x 480
  // scales chroma from 640 x 360 to 320 x 240, so it is halved across as well.
  const int in_chroma_width = ChromaWidth(in_width, chroma);
  const int in_chroma_height = ChromaHeight(in_height, chroma);
  // The planes can share halving because its contents matter only within one call.
  return ScalePlaneBilinear(in.y, in.y_stride, in_width, in_height, y, width, width, height, halving) &&
         ScalePlaneBilinear(in.u, in.u_stride, in_chroma_width, in_chroma_height, u, chroma_width,
                            chroma_width, chroma_height, halving) &&
         ScalePlaneBilinear(in.v, in.v_stride, in_chroma_width, in_chroma_height, v, chroma_width,
                            chroma_width, chroma_height, halving);
}

// Scales a planar picture if needed and converts it. The first scratch_offset bytes of scratch are
// left alone, since the planes of in may lie there.
bool FitPlanar(const Planar& in, int in_width, int in_height, Chroma chroma, const YuvConstants* matrix,
               std::vector<std::uint8_t>& scratch, std::size_t scratch_offset,
               std::vector<std::uint8_t>& halving, RowBands& bands, std::uint8_t* destination, int stride,
               int width, int height) {
  // At the same size the planes are read where they are, and scratch is not touched.
  if (in_width == width && in_height == height)
    return PlanarToBgrxInBands(in, chroma, matrix, destination, stride, width, height, bands);
  Planar scaled{};
  // If in points into scratch, the vector must already be large enough for both parts, or growing
  // it here would move the planes away from under in.
  std::uint8_t* memory = Grow(scratch, scratch_offset + PlanarBytes(width, height, chroma)) + scratch_offset;
  return ScalePlanar(in, in_width, in_height, chroma, memory, width, height, scaled, halving) &&
         PlanarToBgrxInBands(scaled, chroma, matrix, destination, stride, width, height, bands);
}

// YUY2 or UYVY: straight to BGRx where libyuv has the one step (BT.601, limited
// range, no scaling), else through planar 4:2:2 at the frame's size.
bool FitPacked422(const std::uint8_t* in, int in_stride, int in_width, int in_height, bool uyvy,
                  const YuvConstants* matrix, std::vector<std::uint8_t>& scratch,
                  std::vector<std::uint8_t>& halving, RowBands& bands, std::uint8_t* destination, int stride,
                  int width, int height) {
  // Comparing addresses is enough, as MatrixOf returns pointers to libyuv's own constants.
  if (in_width == width && in_height == height && matrix == &libyuv::kYuvI601Constants) {
    const auto convert = uyvy ? &libyuv::UYVYToARGB : &libyuv::YUY2ToARGB;
    // Each row of packed 4:2:2 carries its own chroma, so a band may begin on any row.
    return bands.Run(height, 1, [&](int top, int rows) {
      return convert(in + static_cast<std::ptrdiff_t>(top) * in_stride, in_stride,
                     destination + static_cast<std::ptrdiff_t>(top) * stride, stride, width, rows) == 0;
    });
  }
  // The split planes first, then room for the scaled ones, in one block.
  const std::size_t planar_bytes = PlanarBytes(in_width, in_height, Chroma::k422);
  const bool same_size = in_width == width && in_height == height;
  // Reserving both parts now keeps FitPlanar from moving the planes split below. From 1280 x 720
  // to 640 x 480 that is 1843200 + 614400 bytes.
  std::uint8_t* y = Grow(scratch, planar_bytes + (same_size ? 0 : PlanarBytes(width, height, Chroma::k422)));
  const int chroma_width = ChromaWidth(in_width, Chroma::k422);
  std::uint8_t* u = y + static_cast<std::size_t>(in_width) * static_cast<std::size_t>(in_height);
  std::uint8_t* v = u + static_cast<std::size_t>(chroma_width) * static_cast<std::size_t>(in_height);
  const auto split = uyvy ? &libyuv::UYVYToI422 : &libyuv::YUY2ToI422;
  // The whole frame is split on the calling thread, before any scaling.
  if (split(in, in_stride, y, in_width, u, chroma_width, v, chroma_width, in_width, in_height) != 0)
    return false;
  return FitPlanar({y, in_width, u, chroma_width, v, chroma_width}, in_width, in_height, Chroma::k422, matrix,
                   scratch, planar_bytes, halving, bands, destination, stride, width, height);
}

// NV12 or NV21: a luma plane and one plane of interleaved chroma pairs. After scaling, y and uv
// are pointed at the scaled copy, so that one conversion serves both paths.
bool FitSemiPlanar(const std::uint8_t* y, int y_stride, const std::uint8_t* uv, int uv_stride, int in_width,
                   int in_height, bool nv21, const YuvConstants* matrix, std::vector<std::uint8_t>& scratch,
                   RowBands& bands, std::uint8_t* destination, int stride, int width, int height) {
  if (in_width != width || in_height != height) {
    // Two bytes for each pair, with the pairs rounded up: a width of 640 gives 640 bytes, 641
    // gives 642.
    const int pairs_stride = 2 * ChromaWidth(width, Chroma::k420);
    // The planar size fits here too, since interleaving U and V does not change their total.
    std::uint8_t* scaled = Grow(scratch, PlanarBytes(width, height, Chroma::k420));
    std::uint8_t* scaled_uv = scaled + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The pairs are scaled as pairs: the same for UV and VU.
    if (libyuv::NV12Scale(y, y_stride, uv, uv_stride, in_width, in_height, scaled, width, scaled_uv,
                          pairs_stride, width, height, libyuv::kFilterBilinear) != 0)
      return false;
    y = scaled;
    y_stride = width;
    uv = scaled_uv;
    uv_stride = pairs_stride;
  }
  const auto convert = nv21 ? &libyuv::NV21ToARGBMatrix : &libyuv::NV12ToARGBMatrix;
  // Even band tops make top / 2 exactly the chroma row the band begins with.
  return bands.Run(height, 2, [&](int top, int rows) {
    return convert(y + static_cast<std::ptrdiff_t>(top) * y_stride, y_stride,
                   uv + static_cast<std::ptrdiff_t>(top / 2) * uv_stride, uv_stride,
                   destination + static_cast<std::ptrdiff_t>(top) * stride, stride, matrix, width, rows) == 0;
  });
}

// Grey has one plane and needs only its range: in limited range 16 comes out black and 235 white,
// in full range 0 and 255 do.
bool FitGray(const std::uint8_t* y, int y_stride, int in_width, int in_height, bool full_range,
             std::vector<std::uint8_t>& scratch, std::uint8_t* destination, int stride, int width,
             int height) {
  if (in_width != width || in_height != height) {
    std::uint8_t* scaled = Grow(scratch, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    libyuv::ScalePlane(y, y_stride, in_width, in_height, scaled, width, width, height,
                       libyuv::kFilterBilinear);
    y = scaled;
    y_stride = width;
  }
  // Full range is the grey level itself; limited range is stretched as luma.
  return (full_range ? libyuv::J400ToARGB(y, y_stride, destination, stride, width, height)
                     : libyuv::I400ToARGBMatrix(y, y_stride, destination, stride, &libyuv::kYuvI601Constants,
                                                width, height)) == 0;
}

using ToBgrx = int (*)(const std::uint8_t*, int, std::uint8_t*, int, int, int);

// libyuv's step from a packed RGB layout to BGRx (its "ARGB"); libyuv names
// layouts by the 32-bit word, GStreamer by the bytes in memory. Null for BGRx
// and BGRA themselves, and for layouts not listed.
ToBgrx RgbToBgrx(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_BGR:
      // libyuv's RGB24 lies in memory as B, G, R; the R, G, B order is what it calls RAW.
      return &libyuv::RGB24ToARGB;
    case GST_VIDEO_FORMAT_RGB:
      return &libyuv::RAWToARGB;
    // The x and A variants differ only in what the fourth byte means, so they share a step.
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_RGBA:
      return &libyuv::ABGRToARGB;
    case GST_VIDEO_FORMAT_xRGB:
    case GST_VIDEO_FORMAT_ARGB:
      return &libyuv::BGRAToARGB;
    case GST_VIDEO_FORMAT_xBGR:
    case GST_VIDEO_FORMAT_ABGR:
      return &libyuv::RGBAToARGB;
    default:
      return nullptr;
  }
}

// Both already have the destination's byte order; an alpha byte is carried along, not blended.
bool IsBgrx(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_BGRx || format == GST_VIDEO_FORMAT_BGRA;
}

// Packed RGB: converted to BGRx at the frame's size, then scaled.
bool FitRgb(GstVideoFormat format, const std::uint8_t* in, int in_stride, int in_width, int in_height,
            std::vector<std::uint8_t>& scratch, std::uint8_t* destination, int stride, int width,
            int height) {
  const bool same_size = in_width == width && in_height == height;
  if (!IsBgrx(format)) {
    // Not null here, because Fit has asked Covers first; any other caller would have to make the
    // same check.
    const ToBgrx convert = RgbToBgrx(format);
    if (same_size) return convert(in, in_stride, destination, stride, width, height) == 0;
    // Four bytes a pixel at the frame's own size: 1280 x 720 needs 3686400 bytes of scratch.
    const int bgrx_stride = 4 * in_width;
    std::uint8_t* bgrx =
        Grow(scratch, static_cast<std::size_t>(bgrx_stride) * static_cast<std::size_t>(in_height));
    if (convert(in, in_stride, bgrx, bgrx_stride, in_width, in_height) != 0) return false;
    in = bgrx;
    in_stride = bgrx_stride;
  }
  // Only BGRx and BGRA get here at the same size; other layouts have already been converted
  // straight into destination.
  if (same_size) return libyuv::ARGBCopy(in, in_stride, destination, stride, width, height) == 0;
  return libyuv::ARGBScale(in, in_stride, in_width, in_height, destination, stride, width, height,
                           libyuv::kFilterBilinear) == 0;
}

// This list has to match the YUV cases in Fit: a format named only here would pass Covers and then
// fall through to FitRgb, which has no converter for it.
bool IsYuv(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
    case GST_VIDEO_FORMAT_Y42B:
    case GST_VIDEO_FORMAT_Y444:
    case GST_VIDEO_FORMAT_NV12:
    case GST_VIDEO_FORMAT_NV21:
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_UYVY:
      return true;
    default:
      return false;
  }
}

// Counts planes in memory order, which is Y, U, V for I420, Y42B and Y444 but not for YV12.
const std::uint8_t* Plane(const GstVideoFrame& frame, int plane) {
  return static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
}

int Stride(const GstVideoFrame& frame, int plane) { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane); }

}  // namespace

// Needs only the video info, so it can be asked before a frame arrives.
bool ScreenFit::Covers(const GstVideoInfo& info) {
  // Both fields of an interlaced frame in one buffer (a TV input's) are shown
  // as the frame they make; a buffer of one field is not a picture.
  if (GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_ALTERNATE ||
      GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_FIELDS) {
    return false;
  }
  if (GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0) return false;
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  // A YUV frame with an unknown matrix or range is turned down here rather than shown in guessed
  // colours.
  if (IsYuv(format)) return MatrixOf(info.colorimetry) != nullptr;
  if (format == GST_VIDEO_FORMAT_GRAY8) {
    // There is no chroma, so the matrix does not matter, but FitGray has to know which of the two
    // ranges to apply.
    return info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ||
           info.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235;
  }
  return IsBgrx(format) || RgbToBgrx(format) != nullptr;
}

// Fills height rows of 4 x width bytes, stride bytes apart. The frame's proportions are not kept:
// 1280 x 720 put into 640 x 480 is squeezed across. A frame refused at the first check leaves
// destination untouched; a failure in a later step may leave it partly written.
bool ScreenFit::Fit(const GstVideoFrame& frame, std::uint8_t* destination, int stride, int width,
                    int height) {
  const GstVideoInfo& info = frame.info;
  if (!Covers(info) || width <= 0 || height <= 0) return false;
  const int in_width = GST_VIDEO_INFO_WIDTH(&info);
  const int in_height = GST_VIDEO_INFO_HEIGHT(&info);
  // May be null for grey and RGB, whose helpers do not take it.
  const YuvConstants* matrix = MatrixOf(info.colorimetry);
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  switch (format) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_Y42B:
    case GST_VIDEO_FORMAT_Y444: {
      const Chroma chroma = format == GST_VIDEO_FORMAT_I420   ? Chroma::k420
                            : format == GST_VIDEO_FORMAT_Y42B ? Chroma::k422
                                                              : Chroma::k444;
      const Planar in{Plane(frame, 0),  Stride(frame, 0), Plane(frame, 1),
                      Stride(frame, 1), Plane(frame, 2),  Stride(frame, 2)};
      // The planes lie in the frame itself, so scratch is free from offset 0.
      return FitPlanar(in, in_width, in_height, chroma, matrix, scratch_, 0, halving_, bands_, destination,
                       stride, width, height);
    }
    case GST_VIDEO_FORMAT_YV12: {
      // GStreamer's planes are in memory order; plane 1 is V here, found by its component.
      const Planar in{Plane(frame, 0),
                      Stride(frame, 0),
                      static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 1)),
                      GST_VIDEO_FRAME_COMP_STRIDE(&frame, 1),
                      static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 2)),
                      GST_VIDEO_FRAME_COMP_STRIDE(&frame, 2)};
      // With components 1 and 2 looked up as U and V, the frame is handled as I420 from here on.
      return FitPlanar(in, in_width, in_height, Chroma::k420, matrix, scratch_, 0, halving_, bands_,
                       destination, stride, width, height);
    }
    case GST_VIDEO_FORMAT_NV12:
    case GST_VIDEO_FORMAT_NV21:
      return FitSemiPlanar(Plane(frame, 0), Stride(frame, 0), Plane(frame, 1), Stride(frame, 1), in_width,
                           in_height, format == GST_VIDEO_FORMAT_NV21, matrix, scratch_, bands_, destination,
                           stride, width, height);
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_UYVY:
      return FitPacked422(Plane(frame, 0), Stride(frame, 0), in_width, in_height,
                          format == GST_VIDEO_FORMAT_UYVY, matrix, scratch_, halving_, bands_, destination,
                          stride, width, height);
    case GST_VIDEO_FORMAT_GRAY8:
      return FitGray(Plane(frame, 0), Stride(frame, 0), in_width, in_height,
                     info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255, scratch_, destination, stride,
                     width, height);
    // After Covers, only the packed RGB layouts are left for this case.
    default:
      return FitRgb(format, Plane(frame, 0), Stride(frame, 0), in_width, in_height, scratch_, destination,
                    stride, width, height);
  }
}

}  // namespace gst_media
