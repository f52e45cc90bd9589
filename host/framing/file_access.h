// What framing one file needs of the system it runs on: the input's bytes, and an output that is
// put in place whole or not at all. The Windows layer gives them over its files; the native tests
// in memory. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/framing/decode_failure.h"

// An output being written: its bytes in order, and a writer's patching of what it wrote.
struct OutputSink {
  void* context = nullptr;
  bool (*write)(void* context, const uint8_t* bytes, size_t count) = nullptr;
  bool (*writeAt)(void* context, uint64_t offset, const uint8_t* bytes, size_t count) = nullptr;
  bool (*readAt)(void* context, uint64_t offset, uint8_t* bytes, size_t count) = nullptr;
  // Why a writer stopped: the output's own error where the system gave one, otherwise
  // *otherwise; with no otherwise, a fault of writing in the system's words.
  Failure (*why)(void* context, const Failure* otherwise) = nullptr;
};

// Fills the output through the sink, or says why not and returns false.
using FillOutput = std::function<bool(const OutputSink& sink, Failure* failure)>;

struct FileAccess {
  void* context = nullptr;
  // The input's bytes, once the output is known to be able to take the result: before any work is
  // spent on a file whose output could not be put in place.
  bool (*readInput)(void* context, std::vector<uint8_t>* bytes, Failure* failure) = nullptr;
  // Begins the output, has `fill` fill it and puts it in place when whole; false with *failure
  // where it was not (what stood at its place is then untouched).
  bool (*writeOutput)(void* context, const FillOutput& fill, Failure* failure) = nullptr;
  // A test of a stop holds its file at the first row handed to an encoder, the output begun and
  // the input untouched, until the stop is asked for.
  bool holdAtFirstRow = false;
};
