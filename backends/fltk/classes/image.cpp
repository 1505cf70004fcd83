#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cstdint>
#include <cstring>
#include <vector>

#include "backends/fltk/classes/peers.h"
#include "backends/fltk/toolkit/shared_image.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGE_SSSE3 1
#endif

using fltk_vcl::AdoptNewWidget;
using fltk_vcl::ControlPeer;
using fltk_vcl::FormPeer;
using fltk_vcl::SharedImage;
using fltk_vcl::UpdateCommonProperties;

namespace {

std::uint32_t Load(const BYTE* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Pixels from x on of a row of 24-bit blue, green, red into 32-bit ones (the
// fourth byte 0): four at a time as three 32-bit words in and four out, then
// the rest one at a time; never reads past the row's last pixel.
void BgrToBgrxFrom(const BYTE* in, int x, int width, std::uint8_t* out) {
  for (; x + 4 <= width; x += 4) {
    const std::uint32_t w0 = Load(in + 3 * x);
    const std::uint32_t w1 = Load(in + 3 * x + 4);
    const std::uint32_t w2 = Load(in + 3 * x + 8);
    const std::uint32_t pixels[4] = {w0 & 0xFFFFFFu, (w0 >> 24) | ((w1 & 0xFFFFu) << 8),
                                     (w1 >> 16) | ((w2 & 0xFFu) << 16), w2 >> 8};
    std::memcpy(out + 4 * x, pixels, sizeof pixels);
  }
  for (; x < width; ++x) {
    out[4 * x] = in[3 * x];
    out[4 * x + 1] = in[3 * x + 1];
    out[4 * x + 2] = in[3 * x + 2];
    out[4 * x + 3] = 0;
  }
}

void BgrToBgrxPlain(const BYTE* in, int width, std::uint8_t* out) { BgrToBgrxFrom(in, 0, width, out); }

#ifdef IMAGE_SSSE3
// Four pixels from each 16-byte load, spread by one shuffle. A load reads 16
// bytes for the 12 it uses, so the loop stops while six pixels remain.
__attribute__((target("ssse3"))) void BgrToBgrxSsse3(const BYTE* in, int width, std::uint8_t* out) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_shuffle_epi8(pixels, spread));
  }
  BgrToBgrxFrom(in, x, width, out);
}
#endif

using RowConversion = void (*)(const BYTE* in, int width, std::uint8_t* out);

RowConversion ChooseRowConversion() {
#ifdef IMAGE_SSSE3
  if (__builtin_cpu_supports("ssse3")) return &BgrToBgrxSsse3;
#endif
  return &BgrToBgrxPlain;
}

// Draws a picture at its top-left corner, or stretched to the whole widget; the
// widget's colour shows where the picture does not reach. A window of its own
// inside the form, drawn straight to the screen: the form's double buffer
// would cost the X server a second copy of every picture.
class PictureView : public Fl_Window {
 public:
  PictureView(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {
    end();  // holds no widgets
    box(FL_FLAT_BOX);
  }

  // Takes a copy of the bitmap's pixels; no bitmap, or an empty one, shows
  // nothing. A picture of the widget's own size goes into shared memory where
  // the X server offers it, anything else into FLTK's red-green-blue rows.
  void ShowPicture(const TBitmap* bitmap, bool stretch) {
    shown_.reset();
    rgb_.clear();
    in_shared_ = false;
    if (bitmap != nullptr && bitmap->PixelFormat() == pf24bit && bitmap->Width() == w() &&
        bitmap->Height() == h() && CopyToShared(*bitmap)) {
      redraw();
      return;
    }
    if (bitmap != nullptr && bitmap->PixelFormat() == pf24bit && bitmap->Width() > 0 &&
        bitmap->Height() > 0 && w() > 0 && h() > 0) {
      const int width = bitmap->Width();
      const int height = bitmap->Height();
      rgb_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
      uchar* out = rgb_.data();
      for (int row = 0; row < height; ++row) {
        const BYTE* in = bitmap->ScanLine(row);
        for (int column = 0; column < width; ++column, in += 3, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
      shown_ = std::make_unique<Fl_RGB_Image>(rgb_.data(), width, height, 3);
      if (stretch && (width != w() || height != h())) {
        // The scaled copy owns its pixels.
        shown_.reset(shown_->copy(w(), h()));
        rgb_.clear();
        rgb_.shrink_to_fit();
      }
    }
    redraw();
  }

 protected:
  // In the view's own coordinates: its top left is 0, 0.
  void draw() override {
    if (in_shared_) {
      shared_->Draw(0, 0);
      return;
    }
    const bool covered = shown_ != nullptr && shown_->w() >= w() && shown_->h() >= h();
    if (!covered) draw_box(box(), 0, 0, w(), h(), color());
    if (shown_ != nullptr) shown_->draw(0, 0, w(), h(), 0, 0);
  }

 private:
  // The bitmap's rows into the shared image, made the first time; false where
  // the server has no shared memory for it.
  bool CopyToShared(const TBitmap& bitmap) {
    if (!shared_tried_) {
      shared_ = SharedImage::Create(w(), h());
      shared_tried_ = true;
    }
    if (shared_ == nullptr || shared_->Width() != bitmap.Width() || shared_->Height() != bitmap.Height()) {
      return false;
    }
    static const RowConversion convert_row = ChooseRowConversion();
    for (int row = 0; row < bitmap.Height(); ++row) {
      convert_row(bitmap.ScanLine(row), bitmap.Width(), shared_->Row(row));
    }
    in_shared_ = true;
    return true;
  }

  std::vector<uchar> rgb_;           // the pixels of an unscaled picture
  std::unique_ptr<Fl_Image> shown_;  // drawn; refers to rgb_ unless scaled
  std::unique_ptr<SharedImage> shared_;
  bool shared_tried_ = false;
  bool in_shared_ = false;  // the picture is shared_'s
};

struct ImagePeer : ControlPeer {
  PictureView* view = nullptr;
  bool picture_shown = false;
  const TBitmap* shown_bitmap = nullptr;
  std::uint64_t shown_revision = 0;
  bool shown_stretch = false;
};

const TBitmap* BitmapOf(const TImage& image) {
  return image.Picture != nullptr ? image.Picture->Bitmap.get() : nullptr;
}

}  // namespace

void TImage::CreatePeer(FormPeer& form) {
  auto peer = std::make_unique<ImagePeer>();
  auto& view = AdoptNewWidget<PictureView>(*this, form, *peer);
  peer->view = &view;
  view.color(form.color);
  view.clear_visible_focus();
  peer_ = std::move(peer);
  UpdatePeer();
}

void TImage::UpdatePeer() {
  if (peer_ == nullptr) return;
  auto& peer = static_cast<ImagePeer&>(*peer_);
  const fltk_vcl::Place place = fltk_vcl::ScaledPlace(*this);
  const bool resized = peer.view->w() != place.w || peer.view->h() != place.h;
  UpdateCommonProperties(*this, *peer.view);
  const TBitmap* bitmap = BitmapOf(*this);
  const std::uint64_t revision = bitmap != nullptr ? bitmap->Revision() : 0;
  if (!peer.picture_shown || resized || bitmap != peer.shown_bitmap || revision != peer.shown_revision ||
      Stretch != peer.shown_stretch) {
    peer.view->ShowPicture(bitmap, Stretch);
    peer.picture_shown = true;
    peer.shown_bitmap = bitmap;
    peer.shown_revision = revision;
    peer.shown_stretch = Stretch;
  }
}
