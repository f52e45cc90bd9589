// The encoder's library calls, in functions that hold nothing a longjmp would skip.
#include "host/formats/jpeg/jpeg_encoder.h"

#include <cstring>
#include <new>

#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg_markers.h"

namespace {

struct Encoding {
  jpeg_compress_struct cinfo;
  JpegTrap trap;
  MemoryDestination out;
};

// Sets luma's factors only; chroma keeps the 1 x 1 of the library's defaults, so 2 x 2 here halves
// chroma both ways.
void LumaSampling(ChromaSubsampling s, int* h, int* v) {
  switch (s) {
    case ChromaSubsampling::Half422: *h = 2, *v = 1; return;
    case ChromaSubsampling::Quarter420: *h = 2, *v = 2; return;
    case ChromaSubsampling::Half440: *h = 1, *v = 2; return;
    case ChromaSubsampling::Quarter411: *h = 4, *v = 1; return;
    default: *h = 1, *v = 1; return;
  }
}

// Copies the slots the input had, then points each component at the slot it used there. FALSE
// keeps entries above 255, which TRUE would cut to 255.
void TakeTablesOf(jpeg_compress_struct* c, const JpegInfo& from) {
  for (int t = 0; t < 4; ++t) {
    if (!from.tablePresent[t]) continue;
    unsigned int table[64];
    for (int k = 0; k < 64; ++k) table[k] = from.tables[t][k];
    jpeg_add_quant_table(c, t, table, 100, FALSE);  // scaled by 100 %: as they are
  }
  for (int i = 0; i < c->num_components && i < 4; ++i) c->comp_info[i].quant_tbl_no = from.table[i];
}

void TakeSamplingOf(jpeg_compress_struct* c, const JpegInfo& from) {
  for (int i = 0; i < c->num_components && i < 4; ++i) {
    c->comp_info[i].h_samp_factor = from.h[i];
    c->comp_info[i].v_samp_factor = from.v[i];
  }
}

void SetParameters(jpeg_compress_struct* c, const JpegEncoding& e) {
  c->image_width = e.width;
  c->image_height = e.height;
  c->input_components = e.components;
  c->in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.blueFirst ? JCS_EXT_BGR : JCS_RGB;
  // The defaults derive the file's colour space and components from in_color_space, so that is set
  // first. Whatever is chosen below overwrites them and would be lost if set earlier.
  jpeg_set_defaults(c);
  c->optimize_coding = TRUE;
  c->dct_method = JDCT_ISLOW;
  if (e.tablesOf != nullptr) {
    TakeTablesOf(c, *e.tablesOf);
  } else {
    jpeg_set_quality(c, e.quality, TRUE);
  }
  if (e.samplingOf != nullptr) {
    TakeSamplingOf(c, *e.samplingOf);
  } else if (e.components == 3) {
    LumaSampling(e.subsampling, &c->comp_info[0].h_samp_factor, &c->comp_info[0].v_samp_factor);
  }
  // The scan script is built from the component count and colour space, so it comes after the
  // defaults.
  if (e.progressive) jpeg_simple_progression(c);
  c->restart_interval = e.restartInterval;
  c->write_JFIF_header = e.jfif ? TRUE : FALSE;
  c->write_Adobe_marker = FALSE;
  c->density_unit = static_cast<UINT8>(e.densityUnit);
  c->X_density = e.densityX;
  c->Y_density = e.densityY;
}

bool Encode(Encoding* d, const JpegEncoding& e, JpegRowSource rows, void* context, uint8_t* scratch,
            std::vector<uint8_t>* out) {
  // The error manager has to be in place before the library is first called, since
  // jpeg_create_compress already reports its errors through it.
  d->cinfo.err = InstallTrap(&d->trap);
  if (setjmp(d->trap.jump)) return false;
  jpeg_create_compress(&d->cinfo);
  // A tenth of the pixels' bytes to begin with, about a photograph's file at quality 92.
  SetMemoryDestination(&d->cinfo, &d->out, out, size_t{e.width} * e.height * size_t(e.components) / 10);
  SetParameters(&d->cinfo, e);
  jpeg_start_compress(&d->cinfo, TRUE);
  // Markers are accepted only between jpeg_start_compress and the first scanline. The library
  // writes the 0xFF, the code s[1] and the length itself, so the data begins 4 bytes in.
  for (const std::vector<uint8_t>& s : e.segments) {
    jpeg_write_marker(&d->cinfo, s[1], s.data() + 4, static_cast<unsigned int>(s.size() - 4));
  }
  for (uint32_t y = 0; y < e.height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(rows(context, y, scratch));
    jpeg_write_scanlines(&d->cinfo, &row, 1);
  }
  jpeg_finish_compress(&d->cinfo);
  return true;
}

// The length field counts itself but not the two marker bytes: a segment of 20 bytes must say 18.
// The size test comes first, so that the bytes indexed here exist and size - 4 in Encode cannot
// wrap.
bool IsWholeSegment(const std::vector<uint8_t>& s) {
  return s.size() >= 4 && s.size() <= 0xFFFF + 2 && s[0] == 0xFF && IsCarriedMarker(s[1]) &&
         (size_t(s[2]) << 8 | s[3]) == s.size() - 2;
}

}  // namespace

DecodeStatus WriteJpeg(const JpegEncoding& e, JpegRowSource rows, void* rowContext, std::vector<uint8_t>* out) {
  out->clear();
  if (e.width == 0 || e.height == 0 || (e.components != 1 && e.components != 3)) return DecodeStatus::Damaged;
  for (const std::vector<uint8_t>& s : e.segments) {
    if (!IsWholeSegment(s)) return DecodeStatus::Damaged;
  }
  DecodeStatus status = DecodeStatus::Decoded;
  Encoding d;
  // If the scratch row cannot be allocated, jpeg_destroy_compress below runs on a struct never
  // created; zeroed, its memory manager is null and nothing is freed.
  std::memset(&d, 0, sizeof d);
  try {
    std::vector<uint8_t> scratch(size_t{e.width} * static_cast<size_t>(e.components));
    if (!Encode(&d, e, rows, rowContext, scratch.data(), out)) {
      std::string detail;
      status = StatusOfTrap(d.trap, &detail);
    }
  } catch (const std::bad_alloc&) {
    status = DecodeStatus::OutOfMemory;
  }
  jpeg_destroy_compress(&d.cinfo);
  // A failure midway leaves part of a file in the buffer, which the caller must not get.
  if (status != DecodeStatus::Decoded) out->clear();
  return status;
}
