/*
 * Turns fuzz bytes into DOS calls and compares a directory beside the drive before and after them.
 * The constructor lays out that directory in a temporary base and takes its snapshot once. Each
 * run then rebuilds the drive, decodes the input through one Dos object and compares a new
 * snapshot with the first.
 */
#pragma once
// Sequences of DOS calls decoded from bytes, run against a small drive that
// holds links to a directory and a file outside it, a link inside, a FIFO
// and long host names: whatever the sequence, nothing outside changes and
// no call hangs.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "../../tests/platform/host_snapshot.hpp"
#include "platform/dos.hpp"

namespace velm::platform::fuzzing {

namespace fs = std::filesystem;

class DosRig {
 public:
  DosRig() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velm-dos-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    base_ = pattern;
    root_ = base_ / "c";
    outside_ = base_ / "outside";
    fs::create_directories(outside_ / "DEEP");
    for (const char* name : {"SECRET.TXT", "F.TXT", "G.TXT", "DEEP/H.TXT"}) std::ofstream(outside_ / name) << name;
    before_ = testing::snapshot(outside_);
  }
  ~DosRig() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  DosRig(const DosRig&) = delete;
  DosRig& operator=(const DosRig&) = delete;

  // Runs the calls the bytes decode to on a fresh drive; false when
  // anything outside the drive changed.
  bool run(std::span<const uint8_t> input) {
    fresh_drive();
    {
      // This scope destroys the Dos object before the snapshot below, so whatever its destruction
      // does outside is compared too.
      DriveTable table;
      table.set('C', DriveSpec{.kind = DriveKind::fixed, .root = root_});
      Dos dos(std::move(table));
      Calls calls{dos, input};
      while (calls.more()) calls.one();
    }
    return testing::snapshot(outside_) == before_;
  }

 private:
  void fresh_drive() {
    std::error_code ec;
    // remove_all deletes symbolic links without following them, so clearing the old drive leaves
    // the outside directory alone.
    fs::remove_all(root_, ec);
    fs::create_directories(root_ / "SUB");
    std::ofstream(root_ / "F.TXT") << "inside";
    std::ofstream(root_ / "long host name.text") << "long";
    fs::create_directory_symlink(outside_, root_ / "OUT");
    fs::create_symlink(outside_ / "SECRET.TXT", root_ / "LINK.TXT");
    // A relative target is resolved from the link's own directory, so this one climbs out of `c`
    // into its sibling `outside`.
    fs::create_symlink("../outside/G.TXT", root_ / "UP.TXT");
    fs::create_directory_symlink("SUB", root_ / "INLINK");
    // Nothing holds the other end of the FIFO, so a plain blocking open for reading would wait
    // forever.
    mkfifo((root_ / "FIFO.TXT").c_str(), 0644);
  }

  struct Calls {
    Dos& dos;
    std::span<const uint8_t> input;
    std::size_t at = 0;
    std::vector<Handle> handles;

    // The run ends because each call takes at least one byte, the one that selects it.
    bool more() const { return at < input.size(); }
    // Past the end every read gives 0, so a call cut short still runs: a lone byte 8 renames the
    // first path to itself.
    uint8_t next() { return at < input.size() ? input[at++] : 0; }

    std::string path() {
      static const char* const kPaths[] = {
          "C:\\F.TXT",      "C:\\OUT\\SECRET.TXT", "C:\\OUT",        "C:\\LINK.TXT",    "C:\\SUB\\G.TXT",
          "C:\\SUB",        "C:\\NUL",             "C:\\FIFO.TXT",   "C:\\UP.TXT",      "C:\\OUT\\DEEP\\H.TXT",
          "C:\\INLINK\\G.TXT", "C:\\..\\OUTSIDE\\F.TXT", "G.TXT",    "..\\DEEP",        "C:\\OUT\\NEW",
          "C:\\LONGHO~1.TEX", "C:\\SUB\\..\\..\\G.TXT", "C:\\INLINK", "C:\\CON\\F.TXT", "C:\\",
      };
      // There are 20 paths, so byte 23 picks index 3, the link to the secret file.
      return kPaths[next() % std::size(kPaths)];
    }
    // With nothing kept yet, the byte itself serves as the handle. Closing does not take a handle
    // off the list, so later calls may use it again after it was closed.
    Handle handle() { return handles.empty() ? Handle(next()) : handles[next() % handles.size()]; }
    void keep(uint16_t error, Handle h) {
      if (!error) handles.push_back(h);
    }

    void one() {
      Handle h = 0;
      uint32_t done = 0;
      uint8_t buffer[64] = {};
      // What the calls answer does not matter here, only what they leave outside.
      switch (next() % 18) {
        case 0: keep(dos.open(path(), Access(next() % 3), h), h); break;
        case 1: keep(dos.create(path(), next() & 0x27, h), h); break;
        case 2: keep(dos.create_new(path(), 0, h), h); break;
        // The count runs from 0 to 6, so it covers an empty write and stays within the six
        // letters.
        case 3: (void)dos.write(handle(), "fuzzed", next() % 7, done); break;
        case 4: (void)dos.read(handle(), buffer, sizeof buffer, done); break;
        // The cast makes offsets signed: byte 0xFF becomes -1, so seeks also go backwards.
        case 5: (void)dos.seek(handle(), int8_t(next()), Whence(next() % 3), done); break;
        case 6: (void)dos.close(handle()); break;
        case 7: (void)dos.remove(path()); break;
        case 8: (void)dos.rename(path(), path()); break;
        case 9: (void)dos.make_directory(path()); break;
        case 10: (void)dos.remove_directory(path()); break;
        case 11: (void)dos.change_directory(path()); break;
        case 12: (void)dos.set_attributes(path(), next() & 0x27); break;
        case 13: {
          uint8_t a = 0;
          (void)dos.get_attributes(path(), a);
          break;
        }
        case 14: {
          SearchArea area{};
          std::string dir = path();
          // The walk stops at the first nonzero answer, be it the end of the matches or a refused
          // path.
          for (uint16_t e = dos.find_first(dir + "\\*.*", 0x37, area); e == 0; e = dos.find_next(area)) {
          }
          break;
        }
        case 15: {
          std::FILE* stream = nullptr;
          static const char* const kModes[] = {"r", "w+b", "a", "r+b"};
          if (dos.open_stream(path(), kModes[next() % 4], stream) == 0) {
            std::fputs("streamed", stream);
            // fclose flushes the buffered text, so a write that reaches the host does so before
            // the snapshot is compared.
            std::fclose(stream);
          }
          break;
        }
        case 16: {
          fs::path host;
          (void)dos.host_path(path(), host);
          break;
        }
        case 17: dos.set_walk_resolution(next() & 1); break;
      }
    }
  };

  fs::path base_, root_, outside_;
  std::map<std::string, std::string> before_;
};

}  // namespace velm::platform::fuzzing
