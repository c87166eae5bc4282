// The fuzz targets' checks over a few thousand seeded files: valid indexes,
// and the same cut, spoilt and padded.
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/store/index_fuzz_body.hpp"
#include "store/index_strings.hpp"

namespace velm::store::fuzzing {
namespace {

// Inputs for each of the three targets.
constexpr int kInputs = 2000;

// The length runs from 0 to most, both included, so empty texts turn up too.
std::string random_text(std::mt19937& random, std::size_t most) {
  std::string text(random() % (most + 1), ' ');
  for (auto& c : text) c = static_cast<char>('A' + random() % 26);
  return text;
}

void append(Bytes& out, const auto& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Gives 0 to 5 records, about one in four flagged deleted. Names stop at 12 characters, which
// leaves room for the terminator in the 13-byte field.
Bytes file_index(std::mt19937& random) {
  Bytes out;
  for (int i = random() % 6; i > 0; --i) {
    FILEINDX r;
    set_fixed_text(r.filename, random_text(random, 12));
    r.recflag = random() % 4 ? ' ' : 'D';
    r.offset = static_cast<int32_t>(random());
    r.directory = "C:\\" + random_text(random, 20);
    r.description = random_text(random, 44);
    // Host names in the extras, as the archive run writes them.
    if (random() % 2) {
      r.extra1 = random_text(random, 30) + " long name.txt";
      r.extra2 = "/" + random_text(random, 20) + " dir";
    }
    append(out, encode(r));
  }
  return out;
}

Bytes volume_index(std::mt19937& random) {
  Bytes out;
  for (int i = random() % 6; i > 0; --i)
    append(out, encode(VOLINDX{static_cast<uint16_t>(random() % 5), 0, 0, 1, 0}));
  return out;
}

Bytes group_index(std::mt19937& random) {
  Bytes out;
  for (int32_t id = 1, n = random() % 6; id <= n; ++id) {
    GroupRecord r;
    // Four ids in five follow the count. The others lie between -2 and 6, which brings in
    // negative, zero and repeated ids.
    r.groupid = random() % 5 ? id : static_cast<int32_t>(random() % 9) - 2;
    r.recflag = random() % 4 ? 0 : 'D';
    set_fixed_text(r.name, random_text(random, 14));
    r.description = random_text(random, 44);
    append(out, encode(r));
  }
  return out;
}

// Leaves the file as it is, or cuts it, spoils bytes or length words, or
// pads it with junk.
Bytes mutate(Bytes file, std::mt19937& random) {
  auto junk = [&] { return static_cast<uint8_t>(random()); };
  switch (random() % 6) {
    case 0: break;
    // The remainder is below the size, so at least one byte goes; an empty file is skipped, as it
    // would divide by zero.
    case 1: if (!file.empty()) file.resize(random() % file.size()); break;
    case 2: for (int i = 1 + random() % 4; i > 0 && !file.empty(); --i) file[random() % file.size()] = junk(); break;
    case 3:
      if (file.size() >= 2) {
        // at stops one short of the last byte, so that at + 1 is still inside. With a high byte of
        // 0 to 2 the pair reads as a length of at most 767.
        std::size_t at = random() % (file.size() - 1);
        file[at] = junk();
        file[at + 1] = static_cast<uint8_t>(random() % 3);  // near the buffer's size
      }
      break;
    case 4: for (int i = random() % 40; i > 0; --i) file.push_back(junk()); break;
    case 5: file.assign(random() % 64, 0); for (auto& b : file) b = junk(); break;
  }
  return file;
}

struct IndexFuzzRun : ::testing::Test {
  // One rig serves the 2000 inputs of a test, so a check must not depend on what the previous
  // input left.
  IndexRig rig;

  template <class Make, class Check>
  void run(Make make, Check check) {
    // The fixed seed gives the same inputs in each run. The generator's state carries over from
    // one input to the next, so to get input i again the loop must run from 0, and one more draw
    // in a maker changes the inputs that follow.
    std::mt19937 random(20261213);
    for (int i = 0; i < kInputs; ++i) {
      Bytes input = mutate(make(random), random);
      ASSERT_TRUE(check(rig, input)) << "input " << i << ", " << input.size() << " bytes";
    }
  }
};

TEST_F(IndexFuzzRun, FileIndex) { run(file_index, check_file_index); }
TEST_F(IndexFuzzRun, VolumeIndex) { run(volume_index, check_volume_index); }
TEST_F(IndexFuzzRun, GroupIndex) { run(group_index, check_group_index); }

}  // namespace
}  // namespace velm::store::fuzzing
