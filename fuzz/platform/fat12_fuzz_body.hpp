#pragma once
// The check behind the FAT12 fuzz target: any image is mounted or refused,
// walked, every file read, and a file created, written and deleted, without
// a crash, a hang, or a byte written past the image.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "platform/fat12.hpp"

namespace velm::platform::fuzzing {

// Walks a directory and those below it, reading every file. Depth and
// breadth are bounded, as a DOS path bounds a walk: directories that loop
// back are walked a few times, never forever.
inline void walk(Fat12& fs, FatDir dir, int depth, int& directories_left) {
  std::vector<FatEntry> entries;
  if (depth > 32 || --directories_left < 0 || fs.list(dir, entries).failed()) return;
  std::vector<uint8_t> buffer(4096);
  for (const FatEntry& e : entries) {
    if (e.name == "." || e.name == ".." || (e.attributes & kAttrVolume)) continue;
    if (e.attributes & kAttrDirectory) {
      walk(fs, e.cluster, depth + 1, directories_left);
      continue;
    }
    uint32_t done = 0;
    for (uint32_t at = 0; at < e.size; at += uint32_t(buffer.size())) {
      if (fs.read(e.slot, at, buffer.data(), uint32_t(buffer.size()), done).failed() || done == 0) break;
    }
  }
}

// False when the image grew or shrank.
inline bool check_image(std::span<const uint8_t> image) {
  MemoryDevice device({image.begin(), image.end()});
  std::unique_ptr<Fat12> fs;
  if (Fat12::mount(device, fs).failed()) return device.bytes().size() == image.size();
  int directories_left = 64;
  walk(*fs, kFatRoot, 0, directories_left);
  FatEntry made;
  if (!fs->create(kFatRoot, "FUZZ.TMP", kAttrArchive, {0x21, 0}, made).failed()) {
    const std::string data(5000, 'f');
    uint32_t done = 0;
    (void)fs->write(made.slot, 100, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), done, {});
    FatDir dir = kFatRoot;
    std::optional<FatEntry> found;
    if (!fs->lookup({"FUZZ.TMP"}, dir, found).failed() && found) (void)fs->remove(*found);
  }
  return device.bytes().size() == image.size();
}

}  // namespace velm::platform::fuzzing
