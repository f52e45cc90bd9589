// PNG chunks held compactly; no Windows headers.
#include "host/formats/png/png_chunks.h"

#include <cstring>

// Keeps a list as entries that find their data by offset in one byte block, and converts between
// chunks, views and names. Reads build a view from an entry; the changes made here first call
// Own(), so that a list sharing the block does not see them. Data is only appended, so offsets
// need not follow the list's order.
bool operator==(const PngType& type, const char* name) {
  // strncmp stops at a shorter name's end, so that name[4] is read only after four letters.
  return std::strncmp(type.letters, name, 4) == 0 && name[4] == '\0';
}

std::string NameOf(const PngType& type) { return std::string(type.letters, 4); }

PngType TypeNamed(const std::string& name) {
  PngType type;
  if (name.size() == 4) std::memcpy(type.letters, name.data(), 4);
  return type;
}

std::vector<uint8_t> BytesOf(const PngChunkView& chunk) {
  return std::vector<uint8_t>(chunk.data, chunk.data + chunk.length);
}

PngChunkView ViewOf(const PngChunk& chunk) {
  // Lengths beyond the format's are the writer's to refuse; here they are held as the format's most.
  const uint32_t length = chunk.data.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(chunk.data.size());
  return PngChunkView{TypeNamed(chunk.type), length, chunk.data.data(), chunk.afterImageData};
}

PngChunks::PngChunks(std::initializer_list<PngChunk> chunks) {
  for (const PngChunk& chunk : chunks) push_back(chunk);
}

PngChunkView PngChunks::operator[](size_t i) const {
  // No range check: i must be below size(). The view points into the block, so a later append that
  // moves the bytes leaves it dangling.
  const Entry& e = held->entries[i];
  return PngChunkView{e.type, e.length, held->bytes.data() + e.at, e.afterImageData != 0};
}

PngChunks::Held& PngChunks::Own() {
  if (!held) {
    held = std::make_shared<Held>();
  } else if (held.use_count() > 1) {
    held = std::make_shared<Held>(*held);
  }
  return *held;
}

void PngChunks::reserve(size_t chunks, size_t dataBytes) {
  Held& h = Own();
  h.entries.reserve(chunks);
  h.bytes.reserve(dataBytes);
}

void PngChunks::push_back(const PngChunkView& chunk) {
  Held& h = Own();
  // The offset is taken before the data goes in, so it is where that data will start.
  h.entries.push_back(Entry{chunk.type, chunk.length, h.bytes.size(), chunk.afterImageData ? 1u : 0u});
  if (chunk.length > 0) h.bytes.insert(h.bytes.end(), chunk.data, chunk.data + chunk.length);
}

void PngChunks::push_back(const PngChunk& chunk) { push_back(ViewOf(chunk)); }

void PngChunks::insert_front(const PngChunk& chunk) {
  push_back(chunk);
  Held& h = Own();
  // Only the entry moves to the front; its data stays at the block's end.
  Entry e = h.entries.back();
  h.entries.pop_back();
  h.entries.insert(h.entries.begin(), e);
}

void PngChunks::replace_data(size_t i, const uint8_t* data, uint32_t length) {
  Held& h = Own();
  // The old bytes stay in the block, unreferenced: with 100 held, 20 new ones start at 100 and
  // make 120.
  h.entries[i].at = h.bytes.size();
  h.entries[i].length = length;
  h.bytes.insert(h.bytes.end(), data, data + length);
}
