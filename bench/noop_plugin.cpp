// A filter plug-in that paints nothing: wakusen-host apply through it decodes and encodes the
// image and calls the filter, which is the floor of applying the real one.
#include <cstdint>
#include <cstring>

extern "C" int32_t FilterGetTitle(void*, uint8_t* title, int32_t* first, int32_t* second) {
  static const uint8_t kTitle[] = "no-op";
  if (title != nullptr) std::memcpy(title, kTitle, sizeof kTitle);
  if (first != nullptr) *first = 1;
  if (second != nullptr) *second = 10;
  return 1;
}

extern "C" int32_t FilterProc(void*, const void*, const void*, void*, const char*) {
  return 1;
}
