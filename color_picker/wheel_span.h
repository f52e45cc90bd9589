// The wheel's pixels inside the disc, a row's span at a time, in vector registers. The hue comes
// from a polynomial atan2; a pixel whose hue lies within the polynomial's error of a whole degree
// is handed to the library's atan2, so every hue truncates exactly as the library's does.
#pragma once
#include <cstdint>

#include "line_output/vector_set.h"

// Up to this radius every dx x dx + dy x dy of the disc (below 2^51) is exact in a double, as the
// plain rule's one conversion of the integer sum is.
constexpr int32_t kWheelSpanMaxRadius = 1 << 25;

// Pixels dx = firstDx .. firstDx + count - 1 of the row dy (offsets from the centre) into
// `pixels`, 3 bytes each; every one of them inside the disc of radius 1..kWheelSpanMaxRadius.
void FillWheelSpan(uint8_t* pixels, int32_t firstDx, int32_t count, int32_t dy, int32_t radius,
                   VectorSet set);

// The plain rule's hue of the pixel (dx, dy) inside the disc, from the library's atan2: 0..360.
int32_t LibraryWheelHue(double dx, double dy);

// The kernels behind FillWheelSpan: count (1..kWheelBlock) pixels from firstDx as words of
// blue, green << 8 and red << 16. They write whole vectors, up to kWheelBlock words.
constexpr int32_t kWheelBlock = 64;
void WheelPixelsSse2(int32_t firstDx, int32_t count, int32_t dy, int32_t radius, uint32_t* bgr);
void WheelPixelsAvx2(int32_t firstDx, int32_t count, int32_t dy, int32_t radius, uint32_t* bgr);

// Their colours: HsvToRgb(hue, saturation, 255) for hue 0..360 and saturation 0..254, as such
// words; up to count rounded up to 8 of each array are read and written.
void FullValueColoursSse2(const int32_t* hue, const int32_t* saturation, int32_t count,
                          uint32_t* bgr);
void FullValueColoursAvx2(const int32_t* hue, const int32_t* saturation, int32_t count,
                          uint32_t* bgr);
