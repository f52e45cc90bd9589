// Writing TIFF pages with libtiff: the layout, the compression, the carried tags, and the rows
// packed to the page's depth strip by strip.
#include "host/formats/tiff/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "host/formats/tiff/tiff_reader.h"
#include "host/host_image.h"

namespace {

uint64_t RowBytesOf(const TiffOutputPage& page) {
  return (uint64_t{page.width} * static_cast<uint64_t>(page.channels) * static_cast<uint64_t>(page.bits) + 7) / 8;
}

// Strips of about 256 KiB: few enough calls, small enough to stay in the cache; JPEG's are whole
// rows of its blocks.
uint32_t RowsPerStrip(const TiffOutputPage& page) {
  const uint64_t rows = std::max<uint64_t>(1, (uint64_t{1} << 18) / std::max<uint64_t>(1, RowBytesOf(page)));
  uint32_t strip = static_cast<uint32_t>(std::min<uint64_t>(rows, page.height));
  if (page.compression == COMPRESSION_JPEG) strip = std::max<uint32_t>(16, strip / 16 * 16);
  return strip;
}

// One row of samples as the source gives them, packed to the page's depth.
void PackRow(const TiffOutputPage& page, const uint8_t* samples, uint8_t* out) {
  const size_t count = size_t{page.width} * static_cast<size_t>(page.channels);
  const bool invert = page.minIsWhite;
  const int alphaEvery = page.channels == 2 || page.channels == 4 ? page.channels : 0;
  auto isAlpha = [&](size_t i) { return alphaEvery != 0 && i % static_cast<size_t>(alphaEvery) == static_cast<size_t>(alphaEvery - 1); };
  if (page.bits == 8) {
    const uint8_t flip = page.signedSamples ? 0x80 : 0;
    for (size_t i = 0; i < count; ++i) {
      uint8_t v = samples[i];
      if (invert && !isAlpha(i)) v = static_cast<uint8_t>(255 - v);
      out[i] = static_cast<uint8_t>(v ^ flip);
    }
    return;
  }
  if (page.bits == 16) {
    const uint16_t flip = page.signedSamples ? 0x8000 : 0;
    for (size_t i = 0; i < count; ++i) {
      uint16_t v = static_cast<uint16_t>(samples[2 * i] | samples[2 * i + 1] << 8);
      if (invert && !isAlpha(i)) v = static_cast<uint16_t>(65535 - v);
      v = static_cast<uint16_t>(v ^ flip);
      std::memcpy(out + 2 * i, &v, 2);  // libtiff swaps to the file's order if it must
    }
    return;
  }
  std::fill(out, out + RowBytesOf(page), 0);
  const uint32_t max = (1u << page.bits) - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t wide = page.bits == 12 ? (uint32_t{samples[2 * i]} | uint32_t{samples[2 * i + 1]} << 8) : 0;
    uint32_t v = page.bits == 12 ? (wide * max + 32767) / 65535 : (samples[i] * max + 127) / 255;
    if (invert && !isAlpha(i)) v = max - v;
    const size_t bit = i * static_cast<size_t>(page.bits);
    if (page.bits == 12) {
      uint8_t* at = out + bit / 8;
      if (bit % 8 == 0) {
        at[0] = static_cast<uint8_t>(v >> 4);
        at[1] = static_cast<uint8_t>((at[1] & 0x0F) | (v & 0xF) << 4);
      } else {
        at[0] = static_cast<uint8_t>((at[0] & 0xF0) | v >> 8);
        at[1] = static_cast<uint8_t>(v);
      }
    } else {
      out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | v << (8 - page.bits - static_cast<int>(bit % 8)));
    }
  }
}

bool SetLayout(TIFF* tif, const TiffOutputPage& page) {
  const bool grey = page.channels <= 2;
  const bool alpha = page.channels == 2 || page.channels == 4;
  const bool jpeg = page.compression == COMPRESSION_JPEG;
  uint16_t photometric = grey ? (page.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK) : PHOTOMETRIC_RGB;
  if (jpeg && !grey) photometric = PHOTOMETRIC_YCBCR;
  bool set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height) &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.channels) &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
             TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, page.signedSamples ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT) &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  if (set && alpha) {
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    set = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (set && page.predictor != 1 &&
      (page.compression == COMPRESSION_LZW || page.compression == COMPRESSION_ADOBE_DEFLATE ||
       page.compression == COMPRESSION_DEFLATE)) {
    set = TIFFSetField(tif, TIFFTAG_PREDICTOR, page.predictor);
  }
  if (set && jpeg) {
    set = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(page.jpegQuality, 1, 100));
    if (set && !grey) {
      set = TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, page.subsampling[0], page.subsampling[1]) &&
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  }
  return set && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(page));
}

bool WritePage(TIFF* tif, const TiffOutputPage& page, uint32_t index, TiffRowSource rows, void* rowContext,
               std::deque<std::string>* names) {
  uint64_t exifOffset = 0, gpsOffset = 0;
  if (!WriteSubDirectories(tif, page.tags, &exifOffset, &gpsOffset, names)) return false;
  if (!SetLayout(tif, page) || !SetPageTags(tif, page.tags, exifOffset, gpsOffset, names)) return false;
  const uint32_t perStrip = RowsPerStrip(page);
  const uint64_t rowBytes = RowBytesOf(page);
  const size_t sampleBytes = page.bits > 8 ? 2 : 1;
  std::vector<uint8_t> samples(size_t{page.width} * static_cast<size_t>(page.channels) * sampleBytes);
  std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * perStrip));
  const bool direct = page.bits == 8 * static_cast<int>(sampleBytes) && !page.minIsWhite && !page.signedSamples;
  for (uint32_t top = 0, s = 0; top < page.height; top += perStrip, ++s) {
    const uint32_t count = std::min(perStrip, page.height - top);
    for (uint32_t r = 0; r < count; ++r) {
      uint8_t* out = strip.data() + r * rowBytes;
      if (direct) {
        rows(rowContext, index, top + r, out);
      } else {
        rows(rowContext, index, top + r, samples.data());
        PackRow(page, samples.data(), out);
      }
    }
    if (TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(count * rowBytes)) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

bool WritesTiffCompression(uint16_t compression, int bits, int channels) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: return true;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return bits == 1 && channels == 1;
    case COMPRESSION_JPEG: return bits == 8 && (channels == 1 || channels == 3);
    default: return false;
  }
}

TiffTagValue TiffBytesTag(uint32_t tag, const std::vector<uint8_t>& bytes, TiffValuePool* pool) {
  TiffTagValue value;
  value.tag = tag;
  value.type = tag == TIFFTAG_ICCPROFILE ? TIFF_UNDEFINED : TIFF_BYTE;
  value.pass = TiffTagValue::Pass::Counted32;
  value.count = static_cast<uint32_t>(bytes.size());
  value.bytes = pool->Intern(bytes.data(), bytes.size());
  return value;
}

bool WriteTiffPages(const std::vector<TiffOutputPage>& pages, TiffRowSource rows, void* rowContext,
                    const TiffSink& sink, std::string* error) {
  uint64_t total = 0;
  for (const TiffOutputPage& page : pages) total += RowBytesOf(page) * page.height;
  // Classic TIFF offsets are 32 bits: a larger file is a BigTIFF.
  TiffHandle handle;
  const bool big = total > 0xF0000000u;
  std::deque<std::string> names;  // the names of tags registered for the output, as long as it is open
  bool written = handle.OpenSink(sink, big);
  for (uint32_t i = 0; written && i < pages.size(); ++i) written = WritePage(handle.get(), pages[i], i, rows, rowContext, &names);
  written = handle.Close() && written;
  if (!written) *error = handle.SinkFailed() ? "" : handle.HadError() ? handle.Error() : "libtiff refused the page";
  return written;
}

namespace {

// Whether every sample of an 8-bit grey image is a value `bits` bits hold exactly.
bool GreyFitsBits(const HostImage& image, int bits) {
  const int step = 255 / ((1 << bits) - 1);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row(y);
    for (size_t x = 0; x < image.Stride(); ++x) {
      if (row[x] % step != 0) return false;
    }
  }
  return true;
}

}  // namespace

TiffOutputPage PlanTiffOutputPage(const HostImage& image, int channels, const TiffPagePlan* input) {
  TiffOutputPage page;
  page.width = static_cast<uint32_t>(image.width);
  page.height = static_cast<uint32_t>(image.height);
  page.channels = channels;
  page.bits = 8 * BytesPerSampleOf(image.layout);
  if (input == nullptr) return page;
  page.tags = input->tags;
  const bool grey = channels <= 2;
  if (page.bits == 16 && input->bits == 12 && !input->throughRgba) page.bits = 12;
  if (page.bits == 8 && grey && channels == 1 && image.layout == SampleLayout::Grey8 && input->bits < 8 &&
      input->photometric != PHOTOMETRIC_PALETTE) {
    for (int bits = input->bits; bits < 8; bits *= 2) {
      if (GreyFitsBits(image, bits)) {
        page.bits = bits;
        break;
      }
    }
  }
  page.signedSamples = input->sampleFormat == SAMPLEFORMAT_INT && !input->throughRgba && (page.bits == 8 || page.bits == 16);
  page.minIsWhite = grey && input->photometric == PHOTOMETRIC_MINISWHITE;
  uint16_t compression = input->compression == COMPRESSION_OJPEG ? COMPRESSION_JPEG : input->compression;
  if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW) compression = COMPRESSION_CCITTFAX3;
  page.predictor = input->predictor == 3 ? 2 : input->predictor;
  if (!WritesTiffCompression(compression, page.bits, channels)) {
    // A fax page that now holds grey or colour, JPEG over alpha: coded without loss instead.
    compression = COMPRESSION_LZW;
    page.predictor = 2;
  }
  if (page.bits != 8 && page.bits != 16) page.predictor = 1;
  page.compression = compression;
  if (compression == COMPRESSION_JPEG) {
    page.jpegQuality = input->jpegQuality > 0 ? input->jpegQuality : 92;
    const bool ycbcr = input->photometric == PHOTOMETRIC_YCBCR;
    page.subsampling[0] = ycbcr ? input->subsampling[0] : 1;
    page.subsampling[1] = ycbcr ? input->subsampling[1] : 1;
  }
  return page;
}
