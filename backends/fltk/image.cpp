#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cstdint>
#include <cstring>
#include <vector>

#include "backends/fltk/peers.h"
#include "backends/fltk/shared_image.h"

namespace {

std::uint32_t Load(const BYTE* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// One row of 24-bit blue, green, red pixels into 32-bit ones (the fourth byte
// 0): four pixels at a time as three 32-bit words in and four out, then the
// rest one at a time; never reads past the row's last pixel.
void BgrToBgrx(const BYTE* in, int width, std::uint8_t* out) {
  int x = 0;
  for (; x + 4 <= width; x += 4, in += 12, out += 16) {
    const std::uint32_t w0 = Load(in);
    const std::uint32_t w1 = Load(in + 4);
    const std::uint32_t w2 = Load(in + 8);
    const std::uint32_t pixels[4] = {w0 & 0xFFFFFFu, (w0 >> 24) | ((w1 & 0xFFFFu) << 8),
                                     (w1 >> 16) | ((w2 & 0xFFu) << 16), w2 >> 8};
    std::memcpy(out, pixels, sizeof pixels);
  }
  for (; x < width; ++x, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 0;
  }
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
    for (int row = 0; row < bitmap.Height(); ++row)
      BgrToBgrx(bitmap.ScanLine(row), bitmap.Width(), shared_->Row(row));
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
  auto* view = new PictureView(Left, Top, Width, Height);
  peer->widget = view;
  peer->view = view;
  form.Adopt(*view);
  view->color(form.color);
  view->clear_visible_focus();
  peer_ = std::move(peer);
  UpdatePeer();
}

void TImage::UpdatePeer() {
  if (peer_ == nullptr) return;
  auto& peer = static_cast<ImagePeer&>(*peer_);
  const bool resized = peer.view->w() != Width || peer.view->h() != Height;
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
