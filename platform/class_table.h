// The classes CoCreateInstance can make. Exactly one backend linked into a program
// defines LinkedClassTable: the media backend for the viewer, a fake for the tests.
#pragma once

#include <span>

#include "platform/com.h"

struct ClassTableEntry {
  CLSID clsid;
  // S_OK and one reference of the new object as iid in *object; E_NOINTERFACE
  // (and *object null) when the class does not implement iid.
  HRESULT (*create)(REFIID iid, void** object);
};

std::span<const ClassTableEntry> LinkedClassTable();
