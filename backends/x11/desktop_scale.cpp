/*
 * Works out the factor by which the desktop enlarges its interface, and scales lengths by it.
 * DesktopScale gathers two environment variables and the X resources' text, and ChooseScale takes
 * the first that yields a usable factor, falling back to 1. The result is kept for the life of the
 * process, so later changes to the settings are not seen.
 */
#include "backends/x11/desktop_scale.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace desktop_scale {

namespace {

constexpr double kLargest = 4.0;
constexpr double kDotsPerInchAtFactor1 = 96.0;

// A whole text that is a number, else nothing.
std::optional<double> Number(std::string_view text) {
  // strtod needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  // strtod also accepts "inf" and "nan", hence the finite check.
  if (copy.empty() || end == copy.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> Factor(std::optional<double> value) {
  // No value reads as 0, outside the range like any other.
  const double factor = value.value_or(0.0);
  // Out-of-range values are dropped, not clamped, so the caller can try its next source.
  if (factor < 1.0 || factor > kLargest) return std::nullopt;
  return factor;
}

// The value of Xft.dpi in the X resources' text ("Xft.dpi:\t192\n..."), which
// a desktop's settings daemon or xrdb puts on the root window.
std::optional<double> ResourceDpi(std::string_view resources) {
  constexpr std::string_view kName = "Xft.dpi:";
  std::size_t start = 0;
  while (start < resources.size()) {
    std::size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(start, end - start);
    if (line.substr(0, kName.size()) == kName) {
      line.remove_prefix(kName.size());
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      // The first matching line decides, even when its value is no number.
      return Number(line);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string_view> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

double ChooseScale(std::optional<std::string_view> fltk_scaling_factor,
                   std::optional<std::string_view> gdk_scale, std::optional<std::string_view> x_resources) {
  if (fltk_scaling_factor) {
    if (const auto factor = Factor(Number(*fltk_scaling_factor))) return *factor;
  }
  if (gdk_scale) {
    const auto factor = Factor(Number(*gdk_scale));
    // Only whole factors count here: "2" is taken, "1.5" falls through to the resources.
    if (factor && *factor == std::floor(*factor)) return *factor;
  }
  if (x_resources) {
    const auto dpi = ResourceDpi(*x_resources);
    if (dpi) {
      // 192 dpi gives 2; 72 gives 0.75, which Factor rejects, leaving 1.
      if (const auto factor = Factor(*dpi / kDotsPerInchAtFactor1)) return *factor;
    }
  }
  return 1.0;
}

double DesktopScale() {
  static const double factor = [] {
    std::optional<std::string> resources;
    if (Display* display = XOpenDisplay(nullptr)) {
      // The text belongs to the display, so it is copied before the display closes.
      if (const char* text = XResourceManagerString(display)) resources = text;
      XCloseDisplay(display);
    }
    return ChooseScale(Environment("FLTK_SCALING_FACTOR"), Environment("GDK_SCALE"),
                       resources ? std::optional<std::string_view>(*resources) : std::nullopt);
  }();
  return factor;
}

int Scaled(int length, double factor) {
  if (factor == 1.0) return length;
  // Halves round away from zero: 15 at 1.5 is 22.5, giving 23.
  return static_cast<int>(std::lround(length * factor));
}

}  // namespace desktop_scale
