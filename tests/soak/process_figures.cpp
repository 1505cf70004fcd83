#include "tests/soak/process_figures.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// A "Name:   value ..." field of /proc/self/status.
long StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    // The colon must follow directly, so a longer field name with the same start does not match.
    // strtol then skips the padding and stops before a unit such as kB.
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

long OpenFiles() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  long count = 0;
  while (const dirent* entry = readdir(folder)) {
    // Skips the "." and ".." entries, which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count - 1;  // the folder's own descriptor
}

// Counts the windows below this one, not itself: two children, one with three of its own, give 2 +
// 3 = 5. A window that cannot be queried adds nothing.
long Descendants(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  long total = count;
  for (unsigned i = 0; i < count; ++i) total += Descendants(display, children[i]);
  if (children != nullptr) XFree(children);
  return total;
}

long XWindows() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  XGrabServer(display);  // a tree that does not change while it is walked
  const long count = Descendants(display, DefaultRootWindow(display));
  XUngrabServer(display);
  XCloseDisplay(display);
  return count;
}

std::string Line(const std::string& label, const char* figure, long before, long after) {
  // Without a positive starting figure there is no ratio to take, so the change prints as 0 %.
  const double change =
      before > 0 ? 100.0 * static_cast<double>(after - before) / static_cast<double>(before) : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%s %s: before %ld after %ld (%+.1f%%)\n", label.c_str(), figure, before,
                after, change);
  return text;
}

}  // namespace

ProcessFigures MeasureProcess() {
  // Windows first: the connection that counts them is gone again before the
  // descriptors are counted.
  ProcessFigures figures;
  figures.x_windows = XWindows();
  figures.resident_kb = StatusField("VmRSS");
  figures.threads = StatusField("Threads");
  figures.open_files = OpenFiles();
  return figures;
}

std::string DescribeFigures(const std::string& label, const ProcessFigures& before,
                            const ProcessFigures& after) {
  return Line(label, "resident_kb", before.resident_kb, after.resident_kb) +
         Line(label, "open_files", before.open_files, after.open_files) +
         Line(label, "threads", before.threads, after.threads) +
         Line(label, "x_windows", before.x_windows, after.x_windows);
}

// Integer division makes 5 % of a small count zero, and the minimum of 1 then applies: 7 threads
// may become 8, while 1000 may become 1050. A fall passes however large.
bool WithinAFewPercent(long before, long after) { return after <= before + std::max(1L, before * 5 / 100); }

// The emulator answers for this process's own /proc/self/exe with the guest
// program, but not for another process's, where the kernel names the program
// it really runs: so a child's is read, which runs what this process runs.
std::string UserEmulator() {
  const pid_t child = fork();
  if (child < 0) return "";
  if (child == 0) {
    pause();
    _exit(0);
  }
  char program[4096];
  const ssize_t length =
      readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), program, sizeof program - 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (length <= 0) return "";
  const std::string path(program, static_cast<std::size_t>(length));
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.compare(0, 5, "qemu-") == 0 ? name : "";
}
