// The block's tables and sampling stated as a JPEG input's would be, for the encoder to take over.
#include "host/framing/tiff_jpeg_coder.h"

#include <algorithm>
#include <new>

#include "host/formats/jpeg/jpeg_encoder.h"

namespace {

const uint8_t* BlockRow(void* context, uint32_t row, uint8_t*) {
  const auto* block = static_cast<const TiffJpegBlock*>(context);
  return block->rows + row * block->rowBytes;
}

}  // namespace

bool CodeTiffJpegBlock(const TiffJpegBlock& block, std::vector<uint8_t>* out) {
  if (block.tables == nullptr || (block.channels != 1 && block.channels != 3)) return false;
  JpegInfo own;
  own.components = block.channels;
  for (int t = 0; t < (block.channels == 3 ? 2 : 1); ++t) {
    own.tablePresent[t] = true;
    std::copy(block.tables->tables[t], block.tables->tables[t] + 64, own.tables[t]);
  }
  // Luminance takes table 0 and the two chrominance components table 1, as libtiff's codec has them.
  own.table[1] = own.table[2] = 1;
  own.h[0] = block.subsampling[0];
  own.v[0] = block.subsampling[1];
  own.h[1] = own.v[1] = own.h[2] = own.v[2] = 1;
  JpegEncoding e;
  e.width = block.width;
  e.height = block.height;
  e.components = block.channels;
  e.tablesOf = &own;
  e.samplingOf = &own;
  e.jfif = false;
  const DecodeStatus status = WriteJpeg(e, &BlockRow, const_cast<TiffJpegBlock*>(&block), out);
  if (status == DecodeStatus::OutOfMemory) throw std::bad_alloc();
  return status == DecodeStatus::Decoded;
}
