// What a TIFF page holds beside its pixels, read through libtiff and written again through it:
// every tag that describes the picture (texts, ICC profile, XMP, IPTC, Photoshop resources, the
// orientation, georeferencing, unknown tags), the EXIF and GPS directories, and the names of
// what cannot be carried. Values that several pages share are held once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/formats/tiff/tiff_rationals.h"
#include "host/metadata/exif.h"

struct tiff;

// The tags other formats' metadata meets in a TIFF.
constexpr uint32_t kTiffIccProfile = 34675;
constexpr uint32_t kTiffXmp = 700;

// One tag's value as libtiff holds it in memory, and how TIFFSetField takes it again.
struct TiffTagValue {
  enum class Pass { Counted32, Counted16, Text, Array, Scalar };
  uint32_t tag = 0;
  int type = 0;  // TIFFDataType
  Pass pass = Pass::Scalar;
  uint32_t count = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  bool anonymous = false;  // not in libtiff's tables: registered on the output before it is set
};

// Hands out one copy of each distinct value.
class TiffValuePool {
 public:
  std::shared_ptr<const std::vector<uint8_t>> Intern(const uint8_t* bytes, size_t size);

 private:
  std::unordered_map<size_t, std::vector<std::shared_ptr<const std::vector<uint8_t>>>> values_;
};

struct TiffPageTags {
  std::vector<TiffTagValue> custom;  // the directory's own, as they are
  uint16_t orientation = 0;          // 0: not stated
  bool position = false;
  float positionX = 0, positionY = 0;
  bool pageNumber = false;
  uint16_t pageNumberValues[2] = {0, 0};
  uint32_t subfileType = 0;
  bool subfileTypeStated = false;  // listed, even as 0
  bool resolution = false;  // both X and Y resolution stated
  float resolutionX = 0, resolutionY = 0;
  uint16_t resolutionUnit = 2;  // RESUNIT_INCH, the default
  // The EXIF (with its Interop) and GPS directories as raw entries, written back byte for byte;
  // its IFD0 is unused (the page's own tags are).
  Exif exif;
  // The page's own rationals as written, which the writer puts back over libtiff's floats.
  TiffRationals rationals;
  // What the page states that no output receives again (libtiff refused a value, a tag of
  // offsets into the input, ...): names as TiffTagName gives them.
  std::vector<std::string> lost;
};

// Reads the tags of the current directory of `in`, whose entries (their tag numbers as the file
// lists them) are `listed`, with its EXIF and GPS directories; `in` is left on a directory of
// its own choosing, so the caller sets its page again. `colourStale`: the colours are converted
// (CMYK to RGB), so the profile and chromaticities no longer describe them and are named lost.
void ReadPageTags(tiff* in, const uint8_t* file, size_t size, const std::vector<uint16_t>& listed,
                  bool colourStale, TiffValuePool* pool, TiffPageTags* tags);

// Writes the EXIF and GPS directories of `tags` into `out` at its end, ahead of its next page's
// pixels, by the model's own writer, giving their offsets. False when the sink refuses them, or
// with *unplaced naming what the writer could not place ("maker note").
bool WriteSubDirectories(tiff* out, const TiffPageTags& tags, uint64_t* exifOffset, uint64_t* gpsOffset,
                         std::string* unplaced);
// Sets the page's tags on the directory being written. False when libtiff refuses one.
bool SetPageTags(tiff* out, const TiffPageTags& tags, uint64_t exifOffset, uint64_t gpsOffset,
                 std::deque<std::string>* names);

// The page's resolution in dots an inch; false when it states none, or only an aspect (unit none).
bool TiffResolutionDpi(const TiffPageTags& tags, double* dpiX, double* dpiY);
// Tags that state a resolution in dots an inch, for a page from another format.
void SetTiffResolutionDpi(double dpiX, double dpiY, TiffPageTags* tags);

// The page's tags that another container holds as EXIF: its texts (Make, Model, Software,
// DateTime, Artist, Copyright, ImageDescription and the other ASCII ones of IFD0), its
// orientation, and its EXIF, GPS and Interop directories, as one EXIF structure's model.
Exif ExifOfTiffTags(const TiffPageTags& tags);
// Whether a tag of IFD0 goes into ExifOfTiffTags's model (a text).
bool IsTiffTextTag(uint32_t tag);

// The other way, for a page from a JPEG or PNG: IFD0's texts as the page's tags, its orientation,
// and the EXIF, GPS and Interop directories; what a TIFF page cannot hold (IFD1's thumbnail, an
// IFD0 tag of another kind) named in *lost. The resolution is the caller's (it is the input's).
void SetTiffTagsFromExif(const Exif& exif, TiffValuePool* pool, TiffPageTags* tags, std::vector<std::string>* lost);

// The value of a tag, if the page carries it.
const TiffTagValue* FindTag(const std::vector<TiffTagValue>& tags, uint32_t tag);

// What a page holds beyond its pixels and resolution, for an output that is not a TIFF, as names
// each once ("ICC profile", "EXIF", "XMP", "text", "orientation", "N tag", ...): an orientation
// other than the usual, chromaticities other than sRGB's, and all else it carries. The software and
// time of writing are the new file's own, and a page's number means nothing outside a TIFF: they
// are not named.
std::vector<std::string> TiffMetadataNames(const TiffPageTags& tags);

// The name of a tag's content as a loss names it.
std::string TiffTagName(uint32_t tag);
