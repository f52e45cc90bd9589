/*
 * Lays a JPEG's blocks out for repainting in coefficients, then finds which of them a painted
 * picture reaches. PlanComponents accepts or refuses the coding and appends an entry for each
 * component, its block row pointers still null. MarkTouched needs those entries, since it turns
 * pixel runs into block positions through their scale factors and block sizes.
 */
#include "host/formats/jpeg/jpeg_component_plan.h"

#include <algorithm>

bool PlanComponents(const jpeg_decompress_struct& src, const PaintedPicture& paint,
                    std::vector<CoefficientComponent>* components) {
  const bool ycc = src.jpeg_color_space == JCS_YCbCr && src.num_components == 3;
  const bool grey = src.jpeg_color_space == JCS_GRAYSCALE && src.num_components == 1 && paint.grey;
  if (!ycc && !grey) return false;
  if (int64_t{paint.width} != src.image_width || int64_t{paint.height} != src.image_height) return false;
  for (int i = 0; i < src.num_components; ++i) {
    const jpeg_component_info& info = src.comp_info[i];
    // Pixels a sample must be whole numbers: a largest factor of 3 over a component's 2 is
    // refused.
    if (src.max_h_samp_factor % info.h_samp_factor != 0 || src.max_v_samp_factor % info.v_samp_factor != 0)
      return false;
    const JDIMENSION h = JDIMENSION(info.h_samp_factor), v = JDIMENSION(info.v_samp_factor);
    // Rounded up to whole MCUs: 5 blocks at factor 2 give (5 + 1) / 2 * 2 = 6.
    const JDIMENSION paddedWidth = (info.width_in_blocks + h - 1) / h * h,
                     paddedHeight = (info.height_in_blocks + v - 1) / v * v;
    components->push_back({i, src.max_h_samp_factor / info.h_samp_factor, src.max_v_samp_factor / info.v_samp_factor,
                           info.h_samp_factor, info.v_samp_factor, info.width_in_blocks, info.height_in_blocks, nullptr,
                           std::vector<uint8_t>(), std::vector<JBLOCKROW>(info.height_in_blocks, nullptr), paddedWidth,
                           paddedHeight, std::vector<JBLOCKROW>(paddedHeight, nullptr)});
  }
  return true;
}

void MarkTouched(const PaintedPicture& paint, std::vector<CoefficientComponent>* components) {
  for (CoefficientComponent& c : *components) {
    c.touched.assign(size_t{c.widthInBlocks} * c.heightInBlocks, 0);
    for (size_t y = 0; y < paint.rows.size(); ++y) {
      // Pixel row 17 at fy 2 is sample row 8, so block row 1.
      const size_t by = y / size_t(c.fy) / 8;
      if (by >= c.heightInBlocks) continue;
      for (const PaintedRun& run : paint.rows[y]) {
        const size_t first = size_t(run.from) / size_t(c.fx) / 8;
        // The block holding run.to is marked too, cut to the component's last column.
        const size_t last = std::min<size_t>(size_t(run.to) / size_t(c.fx) / 8, c.widthInBlocks - 1);
        for (size_t bx = first; bx <= last; ++bx) c.touched[by * c.widthInBlocks + bx] = 1;
      }
    }
  }
}
