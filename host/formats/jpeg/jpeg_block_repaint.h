// The frame painted into a JPEG's coefficients block by block: each touched block decoded as a
// decoder shows it, the frame mixed in by its cover of each sample, transformed forward again and
// quantised with the file's own table.
#pragma once
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_component_plan.h"

struct RepaintTally {
  uint64_t reencoded = 0;
  bool restless = false;
};

// The touched blocks of MCU columns [first, last) of iMCU row `row`, the full-resolution component's
// first, whose blocks the others' within the same MCUs look at. The full-resolution component's
// blocks are brought to rest, and `held` notes those at rest already; the others', whose samples the
// frame may cover in part, are repainted where the frame is not held yet: a partly covered sample
// mixed once stays as it is, since framing again finds the frame held. A block that finds no rest
// stops the piece and marks the tally restless.
void RepaintRowPiece(const PaintedPicture& paint, const std::vector<CoefficientComponent>& components,
                     const CoefficientComponent& full, JDIMENSION row, JDIMENSION first, JDIMENSION last,
                     std::vector<uint8_t>* held, RepaintTally* tally);
