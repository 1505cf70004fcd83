#include <string>

#include "platform/vcl.h"

const std::string& TStrings::operator[](int index) const {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<std::size_t>(index)];
}
