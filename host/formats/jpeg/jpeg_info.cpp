// The header of a JPEG read by libjpeg-turbo itself, so that what the decoder reads is what the
// facts are taken from; and the quality those tables stand for.
#include "host/formats/jpeg/jpeg_info.h"

#include <cstring>
#include <new>

#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_library.h"

const int kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// The example tables of the JPEG standard, which the IJG encoder scales for its quality setting.
const int kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

int ScaledEntry(int base, int quality) {
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  int v = (base * scale + 50) / 100;
  return v < 1 ? 1 : v > 255 ? 255 : v;
}

// Two figures per quality: the sum of every entry and a few sample entries, compared as
// ImageMagick compares them: walking from quality 1 up, the first quality whose tables are not
// both coarser in sum and samples decides. At 51 and above it is taken; below, only when the
// file's tables are no coarser than it in either figure, otherwise there is no estimate.
int EstimateQuality(const JpegInfo& t) {
  if (!t.tablePresent[0]) return 0;
  bool two = t.tablePresent[1];
  long sum = 0;
  for (int id = 0; id < 4; ++id) {
    if (!t.tablePresent[id]) continue;
    for (int k = 0; k < 64; ++k) sum += t.tables[id][k];
  }
  long hash = t.tables[0][2] + t.tables[0][53];
  if (two) hash += t.tables[1][0] + t.tables[1][63];
  for (int quality = 1; quality <= 100; ++quality) {
    long refSum = 0;
    for (int k = 0; k < 64; ++k) refSum += ScaledEntry(kLuma[k], quality);
    long refHash = ScaledEntry(kLuma[2], quality) + ScaledEntry(kLuma[53], quality);
    if (two) {
      for (int k = 0; k < 64; ++k) refSum += ScaledEntry(kChroma[k], quality);
      refHash += ScaledEntry(kChroma[0], quality) + ScaledEntry(kChroma[63], quality);
    }
    if (hash < refHash && sum < refSum) continue;
    if ((hash <= refHash && sum <= refSum) || quality > 50) return quality;
    return 0;
  }
  return 0;
}

ChromaSubsampling SubsamplingOf(const JpegInfo& f) {
  if (f.components == 1) return ChromaSubsampling::None444;
  if (f.components != 3 && f.components != 4) return ChromaSubsampling::Other;
  if (f.h[1] != f.h[2] || f.v[1] != f.v[2] || f.h[1] == 0 || f.v[1] == 0) return ChromaSubsampling::Other;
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

void CopyHeader(const jpeg_decompress_struct& c, JpegInfo* info) {
  info->width = c.image_width;
  info->height = c.image_height;
  info->components = c.num_components;
  info->cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  info->adobe = c.saw_Adobe_marker != 0;
  info->progressive = c.progressive_mode != 0;
  info->arithmetic = c.arith_code != 0;
  info->restartInterval = c.restart_interval;
  for (int i = 0; i < c.num_components && i < 4; ++i) {
    info->h[i] = c.comp_info[i].h_samp_factor;
    info->v[i] = c.comp_info[i].v_samp_factor;
    info->table[i] = c.comp_info[i].quant_tbl_no;
  }
  for (int t = 0; t < 4; ++t) {
    if (c.quant_tbl_ptrs[t] == nullptr) continue;
    info->tablePresent[t] = true;
    for (int k = 0; k < 64; ++k) info->tables[t][k] = c.quant_tbl_ptrs[t]->quantval[k];
  }
  if (c.saw_JFIF_marker) {
    info->densityUnit = c.density_unit;
    info->densityX = c.X_density;
    info->densityY = c.Y_density;
  }
  info->subsampling = SubsamplingOf(*info);
  info->quality = EstimateQuality(*info);
}

}  // namespace

int IjgQuantisationEntry(bool chroma, int naturalIndex, int quality) {
  return ScaledEntry(chroma ? kChroma[naturalIndex] : kLuma[naturalIndex], quality);
}

DecodeStatus ReadJpegInfo(const uint8_t* file, size_t size, JpegInfo* info, std::string* detail) {
  *info = JpegInfo{};
  std::string why;
  HeaderReading reading;
  std::memset(&reading, 0, sizeof reading);
  DecodeStatus status = DecodeStatus::Decoded;
  if (!ReadHeader(&reading, file, size)) {
    status = StatusOfTrap(reading.trap, &why);
  } else {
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
  jpeg_destroy_decompress(&reading.cinfo);
  if (detail != nullptr) *detail = why;
  return status;
}
