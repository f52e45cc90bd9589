// What the host's own decoders (PNG through libpng, BMP) report, each kind one frame status.
#pragma once

enum class DecodeStatus {
  Decoded,
  Damaged,      // the data cannot be decoded: cut short, corrupt, or against the format
  Unsupported,  // a form of the format that no decoder here reads (a compression, a layout)
  BeyondFile,   // the header claims more pixels than the file's data could code
  BeyondLimit,  // the pixels would take more memory than the limit allows
  TooLarge,     // more pixels than this process can address
};
