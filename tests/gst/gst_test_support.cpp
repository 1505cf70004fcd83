/*
 * Prepares a test process mostly through its environment: HOME, XDG_CACHE_HOME and DISPLAY are set
 * here for libraries that read them when they start, so these calls come before the code that
 * relies on them. The home folder lasts until the process exits, the X server only as long as its
 * object. The device providers are trimmed once per process, in the registry GStreamer has loaded.
 */
#include "tests/gst/gst_test_support.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"

namespace gst_test {

namespace {

// Empty until a folder has been made, which is also how a repeated call knows there is nothing
// left to do.
std::filesystem::path private_home;

void RemovePrivateHome() {
  std::error_code ignored;
  std::filesystem::remove_all(private_home, ignored);
}

}  // namespace

void UsePrivateHome() {
  if (!private_home.empty()) return;
  char pattern[] = "/tmp/gst-test-home-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  private_home = pattern;
  setenv("HOME", pattern, 1);
  setenv("XDG_CACHE_HOME", (private_home / "cache").c_str(), 1);
  std::atexit(&RemovePrivateHome);
}

void ListOnlyVirtualDevices() {
  static std::once_flag hidden;
  std::call_once(hidden, [] {
    gst_media::EnsureGstreamer();
    // GST_PLUGIN_FEATURE_RANK would be the usual way, but GStreamer 1.22 applies
    // it to element factories only, not to device providers.
    GstRegistry* registry = gst_registry_get();
    // The list holds its own references, so removing a feature from the registry during the walk
    // leaves the list intact.
    GList* providers = gst_registry_get_feature_list(registry, GST_TYPE_DEVICE_PROVIDER_FACTORY);
    for (GList* item = providers; item != nullptr; item = item->next) {
      GstPluginFeature* provider = GST_PLUGIN_FEATURE(item->data);
      // A provider registered by the test process itself belongs to no plugin.
      const gchar* plugin = gst_plugin_feature_get_plugin_name(provider);
      if (plugin != nullptr && std::strcmp(plugin, "virtualcam") != 0)
        gst_registry_remove_feature(registry, provider);
    }
    gst_plugin_feature_list_free(providers);
  });
}

PrivateXServer::PrivateXServer(const std::vector<std::string>& extra_arguments) {
  int ready[2];
  if (pipe(ready) != 0) return;
  const std::string fd = std::to_string(ready[1]);
  std::vector<std::string> arguments = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                        "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of arguments, which must not change before execvp.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    close(ready[0]);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's write end closed, an Xvfb that dies early ends the read at once instead of
  // running into the timeout.
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return;
  }
  pid_ = pid;
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // Waits up to ten seconds for each byte; "99" and a newline give display ":99".
  while (poll(&wait, 1, 10000) == 1) {
    char c;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

PrivateXServer::~PrivateXServer() {
  // A pid of -1 passed to kill would signal every process the user may signal.
  if (pid_ <= 0) return;
  unsetenv("DISPLAY");
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace gst_test
