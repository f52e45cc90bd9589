// How the output's encoder is set for one framing: the PNG effort and image data goal, a palette
// PNG's background index, and the JPEG encoding with what it is asked to keep. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/png/png_codec.h"
#include "host/framing/frame_plan.h"

// Below a mebibyte of rows the smallest file costs no time one waits for (well under 0.1 s),
// while the fast effort can make a drawn picture's file many times larger.
PngEffort EffortFor(PngCompression asked, const PngLayout& layout);

// The most image data that keeps a PNG framed over itself within 2 % of the input's: where the
// output stores its pixels as the input did (depth and colour type), its image data may exceed
// the input's by that much. 0, no goal, for any other input.
uint64_t ImageDataGoal(const std::vector<uint8_t>& pngInput, int outDepth, int outColourType);

// The input's background chunk as it stands, an index into the palette kept, for the one read for
// true colour.
void KeepBackgroundIndex(const std::vector<uint8_t>& pngInput, PngChunks* chunks);

// "4:2:0" and the like; empty for a pattern of no usual name.
std::wstring SubsamplingName(ChromaSubsampling s);

// What the JPEG is asked to keep: --quality, else a JPEG input's own quality, else 92; a colour
// JPEG input's subsampling, else 4:2:0 below quality 90 and 4:4:4 from 90 (as ImageMagick does).
// A JPEG input of as many components gives its own sampling factors, and with no other quality
// asked for its own tables, so that its quality is the same and not merely estimated alike.
JpegEncoding JpegEncodingFor(const OutputPage& page, const InputImage& input, const InputFacts& facts,
                             const Carried& carried, const FrameOptions& options, ChromaSubsampling* asked);
