// A smaller copy of a picture, each pixel the mean of the area of the larger it covers: how a
// reduced-resolution page (a TIFF overview) is made again from its framed full page. Portable.
#pragma once
#include "host/image/host_image.h"

// Fills `reduced` (its size and layout already set, its pixels allocated) from `full` of the same
// layout. False where the layouts differ or `reduced` is the larger in either direction.
bool MakeReducedCopy(const HostImage& full, HostImage* reduced);
