// JPEG files the tests make with libjpeg itself, so that what they check is not held to the
// host's own encoder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

// A w x h file of `channels` samples a pixel in colour space `in`, each sample as `sample` gives
// it, at quality 100 unless `adjust` sets the parameters otherwise.
inline std::vector<uint8_t> LibraryJpeg(uint32_t w, uint32_t h, J_COLOR_SPACE in, int channels,
                                        const std::function<void(jpeg_compress_struct*)>& adjust,
                                        const std::function<uint8_t(uint32_t, uint32_t, int)>& sample) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = channels;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (adjust) adjust(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{w} * channels);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int ch = 0; ch < channels; ++ch) row[x * channels + ch] = sample(x, y, ch);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// A valid progressive grey file of 1 + bands x (al + 1) scans, each going over the whole picture:
// the DC, then each of `bands` bands of the AC coefficients first at `al` bits fewer (0..10) and
// refined one bit at a time.
inline std::vector<uint8_t> ManyScanJpeg(uint32_t w, uint32_t h, int bands, int al) {
  std::vector<jpeg_scan_info> scans;
  scans.push_back(jpeg_scan_info{1, {0}, 0, 0, 0, 0});
  for (int b = 0; b < bands; ++b) {
    const int from = 1 + 63 * b / bands, to = 63 * (b + 1) / bands;
    scans.push_back(jpeg_scan_info{1, {0}, from, to, 0, al});
    for (int bit = al; bit > 0; --bit) scans.push_back(jpeg_scan_info{1, {0}, from, to, bit, bit - 1});
  }
  return LibraryJpeg(
      w, h, JCS_GRAYSCALE, 1,
      [&](jpeg_compress_struct* c) {
        c->scan_info = scans.data();
        c->num_scans = static_cast<int>(scans.size());
      },
      [](uint32_t x, uint32_t y, int) { return static_cast<uint8_t>((x * 7 + y * 13) ^ (x * y)); });
}
