// The Capture command: copy the grabber's newest frame, turn it upright into the
// frame bitmap, show it in the right-hand pane.
#include <cstdlib>
#include <cstring>

#include "app/Unit1.h"

void TForm1::Button5Click(TObject*) {
  if (Graph == nullptr || SampleGrabber == nullptr) return;
  BYTE* buffer = nullptr;
  LONG size = 0;
  if (!GrabFrame(buffer, size)) return;
  ShowFrame(640, 480, buffer, size);
  std::free(buffer);
}

bool TForm1::GrabFrame(BYTE*& buffer, LONG& size) {
  buffer = nullptr;
  size = 0;
  // A size of 0 or less is no sample: there is nothing to allocate.
  if (SampleGrabber->GetCurrentBuffer(&size, nullptr) != S_OK || size <= 0) {
    size = 0;
    return false;
  }
  buffer = static_cast<BYTE*>(std::malloc(static_cast<std::size_t>(size)));
  if (buffer == nullptr) {
    size = 0;
    return false;
  }
  const LONG allocated = size;
  // A copy that claims more bytes than the buffer has room for is not believed.
  if (SampleGrabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer)) != S_OK || size > allocated) {
    std::free(buffer);
    buffer = nullptr;
    size = 0;
    return false;
  }
  return true;
}

void TForm1::ShowFrame(int width, int height, const BYTE* buffer, LONG size) {
  // The buffer holds rows of width pixels, bottom row first. A frame smaller
  // than width x height fills only the bottom rows it holds whole; the rows
  // above stay black.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  const std::size_t rows_held = size > 0 ? static_cast<std::size_t>(size) / row_bytes : 0;
  for (int row = 0; row < height; ++row) {
    BYTE* scan_line = FrameBitmap->ScanLine(row);
    const auto source_row = static_cast<std::size_t>(height - 1 - row);
    if (source_row < rows_held) {
      std::memcpy(scan_line, buffer + source_row * row_bytes, row_bytes);
    } else {
      std::memset(scan_line, 0, row_bytes);
    }
  }
  ImageCal->Picture->Bitmap->Assign(FrameBitmap.get());
}
