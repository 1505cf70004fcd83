// Freeing what a media type record owns.
#pragma once

#include "platform/dshow.h"

// Frees the record's format block and releases its interface reference; the
// record itself stays with its owner.
void ReleaseMediaType(AM_MEDIA_TYPE* type);
