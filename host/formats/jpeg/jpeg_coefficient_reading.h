// A JPEG's coefficients read through the interface behind lossless transforms
// (jpeg_read_coefficients), the rows handed on to the row work as the decoder finishes them. Every
// library call is in a function that holds nothing a longjmp would skip.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_component_plan.h"
#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg/jpeg_row_work.h"

// One framing's decoder and encoder, with what the reading notes of the library's arrays for the
// row work.
struct CoefficientTranscoding {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  JpegTrap trap;
  ScanLimit scans;
  jvirt_barray_ptr* coefficients;
  MemoryDestination out;
  unsigned restartInterval;  // of the input's first scan
  // The library's own request for a coefficient array, and the arrays it asked for: the
  // coefficient buffer's, one a component, known before jpeg_read_coefficients returns them.
  jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
  jvirt_barray_ptr arrays[MAX_COMPONENTS];
  JDIMENSION arrayWidth[MAX_COMPONENTS], arrayHeight[MAX_COMPONENTS];
  int requested;
  // The arrays, asked for without the library's clearing, are cleared by the workers ahead of
  // the decoder: its first touch of each new page costs as long as the decoding of it.
  bool clearedAhead;
  // Rows handed on while the rest is decoded: 0 undecided, 1 yes, -1 not for this file.
  int handing;
  JDIMENSION mapped;  // iMCU rows whose block rows are mapped
  std::vector<CoefficientComponent>* components;
  RowWork* work;
};

// The header read, and the library's requests for coefficient arrays noted from here on.
bool ReadCoefficientHeader(CoefficientTranscoding* t, const uint8_t* file, size_t size, const ImageLimits& limits);
// Every scan read, the rows handed on to `t->work` where the file allows it.
bool ReadCoefficients(CoefficientTranscoding* t);
// The rows not handed on yet, from the arrays the library returned.
bool MapTheRest(CoefficientTranscoding* t);
