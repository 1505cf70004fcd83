/*
 * Owns the forms and runs the FLTK loop that serves them. The first form whose creation succeeds
 * becomes the main one, and Run handles events while it shows. Errors reach a message box, or
 * stderr when no display is connected.
 */
#include <FL/Fl.H>

#include <cstdio>

#include "backends/fltk/toolkit/display.h"
#include "platform/vcl.h"

using fltk_vcl::ConnectDisplay;
using fltk_vcl::DisplayConnected;

TApplication* Application = nullptr;

TApplication::TApplication() { Application = this; }

TApplication::~TApplication() {
  forms_.clear();
  // The windows of the forms were handed to FLTK for deletion.
  if (DisplayConnected()) Fl::do_widget_deletion();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { ConnectDisplay(); }

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm* adopted = form.get();
  forms_.push_back(std::move(form));
  adopted->DoCreate();
  // Set only after DoCreate: if OnCreate throws, the form stays in forms_ but is not made main,
  // and Run returns at once when there is no other.
  if (main_form_ == nullptr) main_form_ = adopted;
}

TForm* TApplication::FindForm(HWND window) const {
  if (window == 0) return nullptr;
  for (const std::unique_ptr<TForm>& form : forms_) {
    if (form->Handle() == window) return form.get();
  }
  return nullptr;
}

void TApplication::Run() {
  if (main_form_ == nullptr) return;
  main_form_->Show();
  while (!terminated_ && main_form_->Showing()) Fl::wait();
  Fl::do_widget_deletion();
}

void TApplication::ShowException(const Exception& error) {
  if (!DisplayConnected()) {
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), error.Message().c_str());
    ExitCode = 1;
    return;
  }
  MessageBox(error.Message().c_str(), Title.c_str(), MB_OK);
}
