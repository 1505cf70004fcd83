#include "backends/fltk/toolkit/shared_image.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace fltk_vcl {

namespace {

bool attach_failed = false;

int NoteAttachError(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

}  // namespace

struct SharedImage::Segment {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  bool attached = false;

  ~Segment() {
    if (attached && fl_display != nullptr) {
      XShmDetach(fl_display, &info);
      XSync(fl_display, False);
    }
    if (info.shmaddr != nullptr && info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
    if (image != nullptr) {
      image->data = nullptr;  // the segment's, not the image's to free
      XDestroyImage(image);
    }
  }
};

std::unique_ptr<SharedImage> SharedImage::Create(int width, int height) {
  fl_open_display();
  if (width <= 0 || height <= 0 || fl_display == nullptr || fl_visual == nullptr ||
      !XShmQueryExtension(fl_display)) {
    return nullptr;
  }
  auto segment = std::make_unique<Segment>();
  segment->image =
      XShmCreateImage(fl_display, fl_visual->visual, static_cast<unsigned>(fl_visual->depth), ZPixmap,
                      nullptr, &segment->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XImage* image = segment->image;
  if (image == nullptr || image->bits_per_pixel != 32 || image->byte_order != LSBFirst ||
      image->red_mask != 0xFF0000 || image->green_mask != 0x00FF00 || image->blue_mask != 0x0000FF) {
    return nullptr;
  }
  segment->info.shmid =
      shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (segment->info.shmid < 0) return nullptr;
  segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
  if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  image->data = segment->info.shmaddr;
  segment->info.readOnly = True;

  // A server that cannot reach the memory answers the attach with an error,
  // which must not reach FLTK's handler as a fault.
  XSync(fl_display, False);
  attach_failed = false;
  XErrorHandler previous = XSetErrorHandler(&NoteAttachError);
  const bool sent = XShmAttach(fl_display, &segment->info) != 0;
  XSync(fl_display, False);
  XSetErrorHandler(previous);
  segment->attached = sent && !attach_failed;
  // Marked for removal now: it goes when both sides have let go, even after a
  // crash.
  shmctl(segment->info.shmid, IPC_RMID, nullptr);
  if (!segment->attached) return nullptr;
  return std::unique_ptr<SharedImage>(new SharedImage(std::move(segment)));
}

SharedImage::SharedImage(std::unique_ptr<Segment> segment) : segment_(std::move(segment)) {}

SharedImage::~SharedImage() = default;

int SharedImage::Width() const { return segment_->image->width; }

int SharedImage::Height() const { return segment_->image->height; }

std::uint8_t* SharedImage::Row(int r) {
  // The server answers each put with a completion event once it has read the
  // picture; the loop has usually read that long before the next picture, and
  // then no round trip is needed.
  if (drawn_) {
    if (LastKnownRequestProcessed(fl_display) < put_request_) XSync(fl_display, False);
    drawn_ = false;
  }
  return reinterpret_cast<std::uint8_t*>(segment_->image->data) +
         static_cast<std::size_t>(r) * static_cast<std::size_t>(segment_->image->bytes_per_line);
}

void SharedImage::Draw(int x, int y) {
  put_request_ = NextRequest(fl_display);
  XShmPutImage(fl_display, fl_window, fl_gc, segment_->image, 0, 0, x, y, static_cast<unsigned>(Width()),
               static_cast<unsigned>(Height()), True);
  drawn_ = true;
}

}  // namespace fltk_vcl
