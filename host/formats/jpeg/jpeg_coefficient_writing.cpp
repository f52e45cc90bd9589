#include "host/formats/jpeg/jpeg_coefficient_writing.h"

#include <algorithm>

#include "host/formats/jpeg_markers.h"

// The library's own Huffman table builder (part of its ABI since 6b), from symbol counts.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

bool StartWriting(CoefficientTranscoding* t, size_t likely, std::vector<uint8_t>* out) {
  if (setjmp(t->trap.jump)) return false;
  jpeg_create_compress(&t->dst);
  SetMemoryDestination(&t->dst, &t->out, out, likely);
  jpeg_copy_critical_parameters(&t->src, &t->dst);
  t->dst.restart_interval = t->restartInterval;
  return true;
}

bool WriteCoefficients(CoefficientTranscoding* t, const std::vector<std::vector<uint8_t>>& segments,
                       const ScanShape& scan, const std::vector<SymbolCounts>& counts) {
  if (setjmp(t->trap.jump)) return false;
  if (t->src.progressive_mode) {
    jpeg_simple_progression(&t->dst);
    t->dst.optimize_coding = TRUE;
  } else {
    // Optimal tables from counts of our own, written in the library's one pass.
    long dc[NUM_HUFF_TBLS][257], ac[NUM_HUFF_TBLS][257];
    CountsByTable(scan, *t->components, counts, t->dst, dc, ac);
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
      if (t->dst.dc_huff_tbl_ptrs[i] != nullptr) jpeg_gen_optimal_table(&t->dst, t->dst.dc_huff_tbl_ptrs[i], dc[i]);
      if (t->dst.ac_huff_tbl_ptrs[i] != nullptr) jpeg_gen_optimal_table(&t->dst, t->dst.ac_huff_tbl_ptrs[i], ac[i]);
    }
    t->dst.optimize_coding = FALSE;
  }
  // The input's own segments hold its JFIF and Adobe segments, or it had none.
  t->dst.write_JFIF_header = FALSE;
  t->dst.write_Adobe_marker = FALSE;
  jpeg_write_coefficients(&t->dst, t->coefficients);
  for (const std::vector<uint8_t>& s : segments) {
    jpeg_write_marker(&t->dst, s[1], s.data() + 4, static_cast<unsigned int>(s.size() - 4));
  }
  jpeg_finish_compress(&t->dst);
  return true;
}

bool WholeSegments(const std::vector<std::vector<uint8_t>>& segments) {
  return std::all_of(segments.begin(), segments.end(), [](const std::vector<uint8_t>& s) {
    return s.size() >= 4 && s.size() <= 0xFFFF + 2 && s[0] == 0xFF && IsCarriedMarker(s[1]) &&
           (size_t(s[2]) << 8 | s[3]) == s.size() - 2;
  });
}
