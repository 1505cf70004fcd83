// TApplication and TForm without a display: start-up, forms, closing, and how
// exceptions from event handlers are shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/fltk/toolkit/event_dispatch.h"
#include "platform/vcl.h"

using fltk_vcl::DispatchEvent;

namespace {

// Overriding ShowException collects the messages in order, so a test can compare what would have
// been shown without reading stderr.
class RecordingApplication : public TApplication {
 public:
  void ShowException(const Exception& error) override { shown.push_back(error.Message()); }
  std::vector<std::string> shown;
};

// A form that records its events, the way a program's form sets them up.
class RecordingForm : public TForm {
 public:
  explicit RecordingForm(TObject* owner) : TForm(owner) {
    // Both handlers are set in the constructor, so they are in place by the time CreateForm runs
    // OnCreate. They capture this, so they hold only for this very object, not for a copy of it.
    OnCreate = [this](TObject* sender) {
      EXPECT_EQ(sender, this);
      ++created;
    };
    OnClose = [this](TObject* sender, TCloseAction& action) {
      EXPECT_EQ(sender, this);
      // The offered action is saved before the answer overwrites it. The parameter is a reference,
      // and assigning to it is how the form replies to Close.
      offered_action = action;
      action = answer;
    };
  }
  int created = 0;
  // Empty until OnClose runs, so comparing it with caFree also fails when closing never asked the
  // form.
  std::optional<TCloseAction> offered_action;
  TCloseAction answer = caFree;
};

// Runs a test without DISPLAY and puts it back afterwards.
class NoDisplay {
 public:
  NoDisplay() {
    // The value is copied because the pointer from getenv may not outlive unsetenv. If DISPLAY was
    // not set, saved_ stays empty and the destructor leaves the variable unset.
    if (const char* display = std::getenv("DISPLAY")) saved_ = display;
    unsetenv("DISPLAY");
  }
  ~NoDisplay() {
    if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace

TEST(vcl, initialize_without_a_display_says_so) {
  // Declared before the application, so DISPLAY is gone while the application is built and comes
  // back only after it is destroyed.
  NoDisplay no_display;
  TApplication application;
  try {
    application.Initialize();
    FAIL() << "Initialize succeeded without a display";
  } catch (const Exception& error) {
    // Only part of the message is compared, so text around it may change without breaking the
    // test.
    EXPECT_NE(error.Message().find("cannot open display"), std::string::npos) << error.Message();
  }
}

TEST(vcl, show_without_a_display_throws_and_leaves_the_form_hidden) {
  NoDisplay no_display;
  TApplication application;
  RecordingForm* form = nullptr;
  application.CreateForm(form);
  EXPECT_THROW(form->Show(), Exception);
  // A failed Show must leave no half-shown form behind: it reports itself hidden and has no window
  // handle.
  EXPECT_FALSE(form->Showing());
  EXPECT_EQ(form->Handle(), 0u);
}

TEST(vcl, create_form_runs_on_create_and_the_first_form_is_main) {
  TApplication application;
  EXPECT_EQ(Application, &application);
  RecordingForm* first = nullptr;
  RecordingForm* second = nullptr;
  application.CreateForm(first);
  application.CreateForm(second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->created, 1);
  EXPECT_EQ(second->created, 1);
  EXPECT_EQ(application.MainForm(), first);
  EXPECT_FALSE(first->Showing());
}

// For the main form caHide ends the application just as caFree does, and only caNone keeps it
// running. Closing another form with caFree must leave it running.
TEST(vcl, closing_offers_free_and_only_the_main_form_ends_the_application) {
  const struct {
    bool main;
    TCloseAction answer;
    bool terminates;
  } cases[] = {
      {true, caFree, true},
      {true, caHide, true},
      {true, caNone, false},
      {false, caFree, false},
  };
  for (const auto& c : cases) {
    // Each case gets an application of its own, because a Terminated flag or a main form left from
    // the case before would decide the result.
    TApplication application;
    RecordingForm* main_form = nullptr;
    RecordingForm* other_form = nullptr;
    application.CreateForm(main_form);
    application.CreateForm(other_form);
    RecordingForm* closed = c.main ? main_form : other_form;
    closed->answer = c.answer;
    closed->Close();
    EXPECT_EQ(closed->offered_action, caFree);
    EXPECT_EQ(application.Terminated(), c.terminates) << "main " << c.main << " answer " << c.answer;
  }
}

TEST(vcl, application_pointer_is_cleared_with_the_application) {
  {
    // The inner block ends the application's life before the last check, which reads the global
    // pointer afterwards.
    TApplication application;
    EXPECT_EQ(Application, &application);
  }
  EXPECT_EQ(Application, nullptr);
}

TEST(vcl, without_a_display_exceptions_and_messages_go_to_stderr) {
  NoDisplay no_display;
  TApplication application;
  application.Title = "viewer";
  // One capture spans both calls, so the expected text also fixes their order and form: the title
  // goes before an exception, the caption before a message box's text.
  testing::internal::CaptureStderr();
  application.ShowException(Exception("cannot open display"));
  EXPECT_EQ(application.MessageBox("디바이스를 열지 못했습니다.", "Error", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "viewer: cannot open display\nError: 디바이스를 열지 못했습니다.\n");
}

TEST(vcl, an_exception_shown_to_no_one_makes_the_exit_status_non_zero) {
  NoDisplay no_display;
  TApplication application;
  EXPECT_EQ(application.ExitCode, 0);
  testing::internal::CaptureStderr();
  application.MessageBox("text", "caption", MB_OK);
  // Ends the capture and drops the text. It has to come before the next CaptureStderr, as
  // googletest allows one stderr capture at a time.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(application.ExitCode, 0) << "a message box is no failure";
  testing::internal::CaptureStderr();
  application.ShowException(Exception("cannot open display"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(application.ExitCode, 1);
}

TEST(vcl, event_handler_exceptions_are_shown_and_handling_goes_on) {
  RecordingApplication application;
  TForm* form = nullptr;
  application.CreateForm(form);
  int handled = 0;
  // The three throws are a library exception, another standard exception and a plain int. The last
  // two are still reported, but with an empty message. Were one to escape DispatchEvent, the test
  // would fail before the fourth handler ran.
  DispatchEvent(*form, [] { throw Exception("Scan line index out of range"); });
  DispatchEvent(*form, [] { throw std::runtime_error("not the library's"); });
  DispatchEvent(*form, [] { throw 42; });
  DispatchEvent(*form, [&handled] { ++handled; });
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(application.shown, (std::vector<std::string>{"Scan line index out of range", "", ""}));
}
