#include "host/formats/jpeg/jpeg_coefficient_reading.h"

#include <algorithm>
#include <cstring>

namespace {

// The library's request, with the coefficient arrays noted as they are asked for.
jvirt_barray_ptr RequestNoted(j_common_ptr common, int pool, boolean zero, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION access) {
  auto* t = static_cast<CoefficientTranscoding*>(common->client_data);
  const bool noted = t->requested < MAX_COMPONENTS && t->work != nullptr;
  jvirt_barray_ptr array = t->request(common, pool, noted ? FALSE : zero, blocksPerRow, rows, access);
  if (noted) {
    t->arrays[t->requested] = array;
    t->arrayWidth[t->requested] = blocksPerRow;
    t->arrayHeight[t->requested] = rows;
  }
  ++t->requested;
  return array;
}

// Block rows [first, last) of the iMCU rows, of every component, from the library's arrays,
// which it holds in memory (it has no backing store), so that blocks are worked on with no
// library call.
void MapRows(CoefficientTranscoding* t, const jvirt_barray_ptr* arrays, JDIMENSION first, JDIMENSION last) {
  for (CoefficientComponent& c : *t->components) {
    const JDIMENSION end = std::min(last * JDIMENSION(c.v), c.heightInBlocks);
    for (JDIMENSION by = first * JDIMENSION(c.v); by < end; ++by) {
      c.rows[by] =
          (*t->src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&t->src), arrays[c.index], by, 1, TRUE)[0];
    }
  }
}

// Before the first row is decoded: the arrays asked for uncleared, as the components have them,
// are cleared by the workers; any other (or with no worker) here and now, as the library would.
void PrepareArrays(CoefficientTranscoding* t) {
  std::vector<CoefficientComponent>& components = *t->components;
  bool known = t->work->helpers > 0 && t->requested == int(components.size());
  for (int i = 0; known && i < t->requested; ++i) {
    const CoefficientComponent& c = components[size_t(i)];
    known = t->arrayWidth[i] == c.paddedWidth && t->arrayHeight[i] == c.paddedHeight &&
            c.paddedHeight == t->src.total_iMCU_rows * JDIMENSION(c.v);
  }
  for (int i = 0; i < std::min(t->requested, MAX_COMPONENTS); ++i) {
    for (JDIMENSION by = 0; by < t->arrayHeight[i]; ++by) {
      JBLOCKROW row =
          (*t->src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&t->src), t->arrays[i], by, 1, TRUE)[0];
      if (known) {
        components[size_t(i)].paddedRows[by] = row;
      } else {
        std::memset(row, 0, size_t{t->arrayWidth[i]} * sizeof(JBLOCK));
      }
    }
  }
  t->clearedAhead = known;
  if (known) StartClearing(t->work);
}

// Whether the iMCU rows can be handed on as they come: a sequential file whose first scan
// holds every component holds no other (the library refuses another), the arrays are the
// coefficient buffer's and every table steps.
bool CanHandOn(CoefficientTranscoding* t) {
  const jpeg_decompress_struct& src = t->src;
  if (t->work == nullptr || src.progressive_mode || src.comps_in_scan != src.num_components ||
      t->requested != src.num_components) {
    return false;
  }
  for (CoefficientComponent& c : *t->components) {
    c.table = src.comp_info[c.index].quant_table;
    if (c.table == nullptr || std::find(c.table->quantval, c.table->quantval + 64, 0) != c.table->quantval + 64)
      return false;
  }
  return true;
}

// Called by the decoder between iMCU rows: the rows finished are handed on.
void OnRows(j_decompress_ptr cinfo, void* context) {
  auto* t = static_cast<CoefficientTranscoding*>(context);
  if (t->handing == 0) {
    PrepareArrays(t);
    t->handing = CanHandOn(t) ? 1 : -1;
  }
  // The rows the decoder may write next: a sequential scan's next iMCU row, or any.
  const JDIMENSION done = std::min(cinfo->input_iMCU_row, cinfo->total_iMCU_rows);
  if (t->clearedAhead)
    AwaitCleared(t->work, t->handing == 1 ? std::min(done + 1, cinfo->total_iMCU_rows) : cinfo->total_iMCU_rows);
  if (t->handing != 1 || cinfo->input_scan_number != 1) return;
  if (done <= t->mapped) return;
  MapRows(t, t->arrays, t->mapped, done);
  t->mapped = done;
  HandOn(t->work, done);
}

}  // namespace

bool ReadCoefficientHeader(CoefficientTranscoding* t, const uint8_t* file, size_t size, const ImageLimits& limits) {
  t->src.err = InstallTrap(&t->trap);
  t->dst.err = &t->trap.manager;
  if (setjmp(t->trap.jump)) return false;
  if (!OpenAndReadHeader(&t->src, &t->trap, &t->scans, file, size, limits)) return false;
  t->restartInterval = t->src.restart_interval;
  t->src.client_data = t;
  t->request = t->src.mem->request_virt_barray;
  t->src.mem->request_virt_barray = RequestNoted;
  return true;
}

bool ReadCoefficients(CoefficientTranscoding* t) {
  if (setjmp(t->trap.jump)) return false;
  t->scans.then = OnRows;
  t->scans.context = t;
  t->coefficients = jpeg_read_coefficients(&t->src);
  t->scans.then = nullptr;
  return t->coefficients != nullptr;
}

bool MapTheRest(CoefficientTranscoding* t) {
  if (setjmp(t->trap.jump)) return false;
  MapRows(t, t->coefficients, t->mapped, t->src.total_iMCU_rows);
  t->mapped = t->src.total_iMCU_rows;
  return true;
}
