// What a long run can leak, measured on this process: resident memory, open
// file descriptors, threads, and the windows on its X server.
#pragma once

#include <string>

struct ProcessFigures {
  long resident_kb = 0;
  long open_files = 0;
  long threads = 0;
  long x_windows = 0;  // every window on the display, the root's descendants
};

// The figures now; x_windows is -1 when the display cannot be reached.
ProcessFigures MeasureProcess();

// "<label> <figure>: before <b> after <a> (<+/-p>%)", one line per figure.
std::string DescribeFigures(const std::string& label, const ProcessFigures& before,
                            const ProcessFigures& after);

// Whether after is within a few percent of before: at most 5 % more, with
// room for one more of a small count (a thread that GStreamer's pool keeps
// or lets go).
bool WithinAFewPercent(long before, long after);

// The user-mode emulator (qemu-user) this process runs through, by its
// program's name ("qemu-aarch64-static"), or "" where the processor runs it.
std::string UserEmulator();
