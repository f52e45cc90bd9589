// How reading or writing a JPEG through libjpeg-turbo ended, for the caller to name.
#pragma once

enum class JpegStatus {
  Ok,
  Damaged,      // the data cannot be decoded
  Unsupported,  // a JPEG this library build does not decode (12-bit, lossless, hierarchical)
  TooLarge,     // more pixels than can be addressed
  BeyondFile,   // the header claims more pixels than the file's data could code
  BeyondLimit,  // more memory than the limit allows
  OutOfMemory,
};
