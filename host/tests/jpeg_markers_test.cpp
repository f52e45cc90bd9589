// JPEG markers on small crafted files; the quality estimate against ImageMagick is checked by
// jpeg_quality_check.sh.
#include <gtest/gtest.h>

#include "host/jpeg_markers.h"
