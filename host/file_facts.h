// What an input file holds beside its pixels, read from its own bytes where the decoder does not
// tell: the tags of each TIFF page, and the names under which a PNG chunk,
// a JPEG segment or a TIFF tag is reported when an output cannot carry it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A TIFF tag as a writer gives it again: its type, its count and its values' bytes, least
// significant first whatever the file's own order.
struct TiffTag {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};

// What the host reads of each page (image file directory) of a TIFF.
struct TiffPage {
  std::vector<uint16_t> tags;  // in the directory's order
  uint32_t compression = 1;    // tag 259; 1, none, when the page does not say
  // A colour map entry that 8 bits cannot hold (a 16-bit value other than v x 257): decoders
  // hand a palette over at 8 bits a channel.
  bool finePalette = false;
  uint16_t orientation = 1;  // tag 274; 1, the rows top down from the left, when not said
  // White point or primaries (tags 318, 319) other than sRGB's, which a reader assumes anyway.
  bool ownChromaticities = false;
  // The tags that mean the same in any TIFF, whatever its pixels: the ICC profile, XMP, IPTC,
  // Photoshop's resources, texts, orientation, chromaticities, georeferencing; each as read.
  std::vector<TiffTag> carried;
};

// Every page of a TIFF, in page order; false when the bytes are not a TIFF or a directory lies
// outside them. A value that lies outside them is not read.
bool ReadTiffPages(const uint8_t* file, size_t size, std::vector<TiffPage>* pages);

// Whether a TIFF compression is one that every TIFF decoder reads (none, the CCITT codes, LZW,
// Deflate, PackBits); and the name a user knows another by ("JPEG", "#34925" for one without).
bool IsBaselineTiffCompression(uint32_t compression);
std::string TiffCompressionName(uint32_t compression);

// Whether the bytes are a whole ICC profile as readers take one: the size its header states,
// the signature 'acsp', and a tag table inside it.
bool IsIccProfile(const uint8_t* profile, size_t size);

// The colour space a BMP's version 4 or 5 header states beyond the usual sRGB: an ICC profile
// embedded in the file (its bytes), one linked by a file name, or calibrated RGB (endpoints and
// gamma in the header).
enum class BmpColourSpace { Usual, EmbeddedProfile, LinkedProfile, Calibrated };
BmpColourSpace ReadBmpColourSpace(const uint8_t* file, size_t size, std::vector<uint8_t>* profile);

// What a TIFF page holds beside its pixels and resolution, which no encoder is given again, as
// names, each once: ICC profile, EXIF, GPS, XMP, IPTC, Photoshop data, texts, an orientation
// other than the usual, a colour space other than sRGB, georeferencing, and any other tag as
// "N tag". The page's layout tags, and the software and time of its writing, which are the
// new file's own, are not metadata.
std::vector<std::string> TiffMetadataNames(const TiffPage& page);

// The name of a PNG chunk's content ("ICC profile", "EXIF", "XMP", "text", ...), or its type.
std::string PngChunkName(const std::string& type, const std::vector<uint8_t>& data);

// The name of a JPEG segment's content (marker, length, data); empty for the JFIF and Adobe
// segments, which say how the pixels are coded rather than what the picture is.
std::string JpegSegmentName(const std::vector<uint8_t>& segment);

// Adds name to names unless it is empty or there already.
void AddName(std::vector<std::string>* names, const std::string& name);
