// The border painter's portable part: the row buffer's size and content, and the sequence of
// runs handed to the host's span writer. The Win32 side only supplies the memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/border_settings.h"

// The host's routine: row, first column, last column (inclusive), pixels (BGR), always -1.
using SpanWriter = int32_t (*)(int32_t row, int32_t firstColumn, int32_t lastColumn,
                               const uint8_t* pixels, int32_t flags);

// 3 x width + 100 bytes. False when that is negative or does not fit a signed 32-bit size: the
// painter then fails. Every run lies inside it: within the dialog's ranges a run has at most
// width - 2 pixels, and the runs of damaged settings are cut to the image.
bool RowBufferBytes(int32_t width, size_t* bytes);

// Pixels 0..width-1 in the line colour (low 8 bits of each field); the rest is left zero.
void FillRowBuffer(uint8_t* rowBuffer, int32_t width, const BorderSettings& settings);

// Every run of the frame, in order: top and bottom rows pair by pair, then the side pixels row
// by row. Settings outside the dialog's ranges (a damaged or foreign file) have their runs cut
// to the image and leave out those wholly outside it, so that the work stays bounded by the
// image's size and every pixel handed over is the line colour.
void WriteBorderRuns(const BorderSettings& settings, int32_t width, int32_t height,
                     const uint8_t* rowBuffer, SpanWriter writer);
