// Posted window messages (PostMessage) delivered to the forms' WndProc.
#pragma once

namespace fltk_vcl {

// Has FLTK's event loop hand each posted message to the shown form whose
// window it names, as an event of that form; a message for any other window is
// dropped. Once, on the thread that runs the event loop.
void DeliverPostedMessages();

}  // namespace fltk_vcl
