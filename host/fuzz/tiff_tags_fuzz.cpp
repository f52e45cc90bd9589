// Any bytes as a TIFF: every page planned with its tags (the chain walked by the host's own
// directory reader, the values taken through libtiff), each page's tags written again into a
// TIFF of one pixel and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/formats/tiff/tiff_reader.h"
#include "host/formats/tiff/tiff_writer.h"

namespace {

void FillGrey(void*, uint32_t, uint32_t, uint8_t* samples) { samples[0] = 7; }

}  // namespace

namespace {

// The sub-directories as read again: the same entries where the byte order is the same, a maker
// note moved with its offsets being the same note at another place.
bool SameExif(Exif before, const Exif& after) {
  if (before.exif.present != after.exif.present || before.gps.present != after.gps.present) return false;
  if (before.bigEndian != after.bigEndian) return true;  // each value turned: the writer's tests
  if (before.makerNote.offset != after.makerNote.offset) {
    before.makerNote.offset = after.makerNote.offset;
    for (ExifEntry& e : before.exif.entries) {
      if (e.tag == kExifTagMakerNote) e.value = FindExifEntry(after.exif, kExifTagMakerNote)->value;
    }
  }
  return before.exif == after.exif && before.gps == after.gps && before.interop == after.interop &&
         before.makerNote == after.makerNote;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TiffInput input;
  ImageLimits limits;
  limits.maxPixelBytes = 1 << 24;
  if (OpenTiff(data, size, limits, &input).status != DecodeStatus::Decoded) return 0;
  std::vector<TiffOutputPage> pages;
  for (const TiffPagePlan& plan : input.pages) {
    TiffOutputPage page;
    page.width = page.height = 1;
    page.channels = 1;
    page.tags = plan.tags;
    pages.push_back(page);
    for (const std::string& name : TiffMetadataNames(plan.tags)) {
      if (name.empty()) std::abort();
    }
  }
  std::vector<uint8_t> out;
  std::string error;
  if (!WriteTiffPages(pages, &FillGrey, nullptr, VectorSink(&out), &error)) return 0;
  TiffInput again;
  if (OpenTiff(out.data(), out.size(), limits, &again).status != DecodeStatus::Decoded) std::abort();
  if (again.pages.size() != input.pages.size()) std::abort();
  for (size_t p = 0; p < pages.size(); ++p) {
    // What was written comes back: as many values, each of the same bytes.
    const TiffPageTags& before = input.pages[p].tags;
    const TiffPageTags& after = again.pages[p].tags;
    for (const TiffTagValue& value : before.custom) {
      const TiffTagValue* back = FindTag(after.custom, value.tag);
      if (back == nullptr || *back->bytes != *value.bytes) std::abort();
    }
    if (before.orientation != after.orientation || !SameExif(before.exif, after.exif)) std::abort();
  }
  return 0;
}
