// The fuzz targets that drive the window hand it their own objects: nothing is
// made through CoCreateInstance.
#include "platform/class_table.h"

std::span<const ClassTableEntry> LinkedClassTable() { return {}; }
