// Any bytes as a JPEG: no crash; the segments read are whole APPn/COM segments taken from the
// input; replacing them gives a file that reads back with exactly the given segments and keeps
// every other byte of the input, in order.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/jpeg_markers.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsApplicationSegment(const Bytes& s) {
  return s.size() >= 4 && s[0] == 0xFF && ((s[1] >= 0xE0 && s[1] <= 0xEF) || s[1] == 0xFE) &&
         size_t(s[2] << 8 | s[3]) == s.size() - 2;
}

bool IsSubsequence(const Bytes& part, const Bytes& whole) {
  size_t i = 0;
  for (size_t j = 0; j < whole.size() && i < part.size(); ++j) {
    if (part[i] == whole[j]) ++i;
  }
  return i == part.size();
}

size_t TotalSize(const std::vector<Bytes>& segments) {
  size_t total = 0;
  for (const Bytes& s : segments) total += s.size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes input(data, data + size);
  JpegInfo info;
  bool ok = ReadJpegInfo(data, size, &info);
  Bytes stripped;
  Check(ReplaceJpegSegments(input, {}, &stripped) == ok);
  if (!ok) {
    Check(info.segments.empty() && info.quality == 0 && info.components == 0);
    return 0;
  }
  Check(info.quality >= 0 && info.quality <= 100);
  Check(info.components >= 1 && info.components <= 255);
  for (const Bytes& s : info.segments) Check(IsApplicationSegment(s));

  // The other bytes, in order, and only the segments and their fill bytes gone.
  Check(stripped.size() >= 2 && stripped[0] == 0xFF && stripped[1] == 0xD8);
  Check(IsSubsequence(stripped, input));
  Check(stripped.size() <= input.size() - TotalSize(info.segments));

  // The input's own segments back to front, and one comment made of the input's last bytes.
  std::vector<Bytes> given(info.segments.rbegin(), info.segments.rend());
  size_t tail = size < 40 ? size : 40;
  Bytes comment = {0xFF, 0xFE, 0, uint8_t(tail + 2)};
  comment.insert(comment.end(), data + size - tail, data + size);
  given.push_back(comment);
  Bytes out;
  Check(ReplaceJpegSegments(input, given, &out));
  Bytes expected(stripped.begin(), stripped.begin() + 2);
  for (const Bytes& s : given) expected.insert(expected.end(), s.begin(), s.end());
  expected.insert(expected.end(), stripped.begin() + 2, stripped.end());
  Check(out == expected);

  JpegInfo again;
  Check(ReadJpegInfo(out.data(), out.size(), &again));
  Check(again.segments == given);
  Check(again.quality == info.quality && again.components == info.components &&
        again.subsampling == info.subsampling && again.adobeInverted == info.adobeInverted);

  // A segment that is not one whole APPn or COM segment is refused.
  Bytes broken = comment;
  broken[3] = uint8_t(broken[3] + 1);
  Check(!ReplaceJpegSegments(input, {broken}, &out) && out.empty());
  return 0;
}
