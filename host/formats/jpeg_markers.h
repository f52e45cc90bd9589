// The JPEG markers the host reads and writes by hand: the byte after 0xFF that says what a
// segment is. Portable.
#pragma once
#include <cstdint>

enum JpegMarker : uint8_t {
  kJpegTem = 0x01,    // stands alone, no length
  kJpegRst0 = 0xD0,   // restart markers RST0..RST7, no length
  kJpegRst7 = 0xD7,
  kJpegSoi = 0xD8,    // start of image
  kJpegEoi = 0xD9,    // end of image
  kJpegSos = 0xDA,    // start of scan
  kJpegDqt = 0xDB,    // quantisation tables
  kJpegApp0 = 0xE0,   // JFIF
  kJpegApp1 = 0xE1,   // EXIF, XMP
  kJpegApp2 = 0xE2,   // ICC profile
  kJpegApp13 = 0xED,  // IPTC, Photoshop resources
  kJpegApp14 = 0xEE,  // Adobe: how the colours are coded
  kJpegApp15 = 0xEF,
  kJpegCom = 0xFE,    // comment
};

// The segments carried from file to file: application segments and comments.
inline bool IsCarriedMarker(uint8_t marker) {
  return (marker >= kJpegApp0 && marker <= kJpegApp15) || marker == kJpegCom;
}
