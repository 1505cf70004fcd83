// The viewer's entry point: the application object, the main window, the loop.
#include "app/Unit1.h"

int main() {
  TApplication application;
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  return application.ExitCode;
}
