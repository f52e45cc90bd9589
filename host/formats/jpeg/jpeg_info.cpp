// The header of a JPEG read by libjpeg-turbo itself, so that what the decoder reads is what the
// facts are taken from; and the quality those tables stand for.
#include "host/formats/jpeg/jpeg_info.h"

#include <cstring>
#include <new>

#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg_quality.h"

namespace {

// Names the ratio of luma's factors to chroma's, not the factors themselves: 2 x 2 over 1 x 1 and
// 4 x 4 over 2 x 2 both give Quarter420. Both chroma components must agree.
ChromaSubsampling SubsamplingOf(const JpegInfo& f) {
  if (f.components == 1) return ChromaSubsampling::None444;
  if (f.components != 3 && f.components != 4) return ChromaSubsampling::Other;
  // The zero tests keep the remainders and divisions below from dividing by zero.
  if (f.h[1] != f.h[2] || f.v[1] != f.v[2] || f.h[1] == 0 || f.v[1] == 0) return ChromaSubsampling::Other;
  // A fourth component has to be sampled as the first is.
  if (f.components == 4 && (f.h[3] != f.h[0] || f.v[3] != f.v[0])) return ChromaSubsampling::Other;
  if (f.h[0] % f.h[1] != 0 || f.v[0] % f.v[1] != 0) return ChromaSubsampling::Other;
  int across = f.h[0] / f.h[1], down = f.v[0] / f.v[1];
  if (across == 1 && down == 1) return ChromaSubsampling::None444;
  if (across == 2 && down == 1) return ChromaSubsampling::Half422;
  if (across == 2 && down == 2) return ChromaSubsampling::Quarter420;
  if (across == 1 && down == 2) return ChromaSubsampling::Half440;
  if (across == 4 && down == 1) return ChromaSubsampling::Quarter411;
  return ChromaSubsampling::Other;
}

struct HeaderReading {
  jpeg_decompress_struct cinfo;
  JpegTrap trap;
};

// The library calls, with nothing here that a longjmp out of them would skip.
bool ReadHeader(HeaderReading* r, const uint8_t* file, size_t size) {
  r->cinfo.err = InstallTrap(&r->trap);
  if (setjmp(r->trap.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  if (!SetMemorySource(&r->cinfo, file, size)) return false;
  return jpeg_read_header(&r->cinfo, TRUE) == JPEG_HEADER_OK;
}

// Copies the values out of the library's memory, so that they outlast jpeg_destroy_decompress.
void CopyHeader(const jpeg_decompress_struct& c, JpegInfo* info) {
  info->width = c.image_width;
  info->height = c.image_height;
  info->components = c.num_components;
  info->cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  info->adobe = c.saw_Adobe_marker != 0;
  info->progressive = c.progressive_mode != 0;
  info->arithmetic = c.arith_code != 0;
  info->restartInterval = c.restart_interval;
  // The library allows more than four components; those past the fourth are counted above but not
  // copied.
  for (int i = 0; i < c.num_components && i < 4; ++i) {
    info->h[i] = c.comp_info[i].h_samp_factor;
    info->v[i] = c.comp_info[i].v_samp_factor;
    info->table[i] = c.comp_info[i].quant_tbl_no;
  }
  for (int t = 0; t < 4; ++t) {
    // A slot is null when no table for it came before the first scan, where the header read stops.
    if (c.quant_tbl_ptrs[t] == nullptr) continue;
    info->tablePresent[t] = true;
    for (int k = 0; k < 64; ++k) info->tables[t][k] = c.quant_tbl_ptrs[t]->quantval[k];
  }
  // Without a JFIF segment the density fields keep what JpegInfo starts with.
  if (c.saw_JFIF_marker) {
    info->densityUnit = c.density_unit;
    info->densityX = c.X_density;
    info->densityY = c.Y_density;
  }
  // Both results are worked out from fields filled above, so they come last.
  info->subsampling = SubsamplingOf(*info);
  info->quality = EstimateIjgQuality(info->tables, info->tablePresent);
}

}  // namespace

// Fills *info in two passes over the same bytes: the library's header read for the coding facts,
// then WalkJpeg for the segments and the image's end. The walk runs only if the header was read.
DecodeStatus ReadJpegInfo(const uint8_t* file, size_t size, JpegInfo* info, std::string* detail) {
  *info = JpegInfo{};
  std::string why;
  HeaderReading reading;
  // Zeroed so that the destroy at the end finds a null memory manager if creating the decoder
  // failed.
  std::memset(&reading, 0, sizeof reading);
  DecodeStatus status = DecodeStatus::Decoded;
  if (!ReadHeader(&reading, file, size)) {
    status = StatusOfTrap(reading.trap, &why);
  } else {
    // The vectors grow here, after ReadHeader has returned, so no longjmp can pass over them;
    // running out of memory arrives as an exception instead.
    try {
      CopyHeader(reading.cinfo, info);
      JpegWalk walk;
      WalkJpeg(file, size, kWalkHeader | kWalkLate, &walk);
      info->segments.swap(walk.header);
      info->lateSegments.swap(walk.late);
      info->imageEnd = walk.end;
    } catch (const std::bad_alloc&) {
      *info = JpegInfo{};
      status = DecodeStatus::OutOfMemory;
    }
  }
  // Reached on success and failure alike, and only after CopyHeader, as it frees the component and
  // table arrays read there.
  jpeg_destroy_decompress(&reading.cinfo);
  if (detail != nullptr) *detail = why;
  return status;
}
