// PNG chunks as the host holds them beside the pixels: one made on its own, one seen where it
// stands in a file, and a file's list of them held compactly, so that a file of a million chunks
// of a few bytes takes little more memory than its own size. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A chunk's four letters, as they stand in the file.
struct PngType {
  char letters[4] = {};
};
// Whether the type is these four letters (a shorter or longer name never is).
bool operator==(const PngType& type, const char* name);
inline bool operator!=(const PngType& type, const char* name) { return !(type == name); }
std::string NameOf(const PngType& type);
// The type of four letters, or none (no letters, never a valid type) for any other name.
PngType TypeNamed(const std::string& name);

// A chunk made on its own, to be added to a list.
struct PngChunk {
  std::string type;  // four letters, e.g. "iCCP", "pHYs", "tEXt", "eXIf"
  std::vector<uint8_t> data;
  bool afterImageData = false;  // stood after the image data in the input
};

// A chunk where it is held: in an input file's bytes or in a list.
struct PngChunkView {
  PngType type;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
  bool afterImageData = false;
};

std::vector<uint8_t> BytesOf(const PngChunkView& chunk);
// The chunk as a view of its own bytes, for as long as it lives.
PngChunkView ViewOf(const PngChunk& chunk);

// A list of chunks in order, their data one after another in one block: 16 bytes a chunk beside
// its data, where a chunk of its own costs a few dozen and a heap block. A copy shares the block
// until either is changed, so that the plan that carries a file's chunks as they are holds them
// once beside the file's facts.
struct PngChunks {
  PngChunks() = default;
  PngChunks(std::initializer_list<PngChunk> chunks);

  size_t size() const { return held ? held->entries.size() : 0; }
  bool empty() const { return size() == 0; }
  PngChunkView operator[](size_t i) const;
  PngChunkView back() const { return (*this)[size() - 1]; }
  void clear() { held.reset(); }
  // These throw std::bad_alloc.
  void reserve(size_t chunks, size_t dataBytes);
  void push_back(const PngChunk& chunk);
  void push_back(const PngChunkView& chunk);
  void insert_front(const PngChunk& chunk);
  // The data of chunk i replaced; its place and type stay.
  void replace_data(size_t i, const uint8_t* data, uint32_t length);

  struct iterator {
    const PngChunks* list;
    size_t at;
    PngChunkView operator*() const { return (*list)[at]; }
    iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at != other.at; }
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  struct Entry {
    PngType type;
    uint32_t length;
    uint64_t at : 63;  // where its data begins in `bytes`
    uint64_t afterImageData : 1;
  };
  struct Held {
    std::vector<Entry> entries;
    std::vector<uint8_t> bytes;
  };
  // The block, this list's own (copied first if another list shares it).
  Held& Own();
  std::shared_ptr<Held> held;
};
