#include "backends/fltk/toolkit/message_delivery.h"

#include <FL/Fl.H>

#include "backends/fltk/toolkit/event_dispatch.h"
#include "platform/posted_messages.h"
#include "platform/vcl.h"

namespace fltk_vcl {

namespace {

void OnMessagesWaiting(int, void*) {
  for (const PostedMessage& posted : TakePostedMessages()) {
    TForm* form = Application != nullptr ? Application->FindForm(posted.window) : nullptr;
    if (form == nullptr) continue;
    TMessage message{posted.message, posted.wparam, posted.lparam, 0};
    DispatchEvent(*form, [form, &message] { form->WndProc(message); });
  }
}

}  // namespace

void DeliverPostedMessages() {
  const int descriptor = PostedMessagesDescriptor();
  if (descriptor >= 0) Fl::add_fd(descriptor, FL_READ, &OnMessagesWaiting);
}

}  // namespace fltk_vcl
