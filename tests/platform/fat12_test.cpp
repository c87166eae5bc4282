/*
 * Runs the FAT12 code on disk images held in memory and lets outside tools judge the result. The
 * fixture loads an image file into a device, mounts it and offers path-based helpers; an image
 * must be loaded before any of them is used. After the operations the bytes go back to the file,
 * where fsck.fat checks the structure and mtools reads the contents. Other tests go the opposite
 * way, reading what mtools wrote, or damage a sound image and check which critical code comes
 * back.
 */
#include "platform/fat12.hpp"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "platform/dos.hpp"
#include "platform/fat_image.hpp"

namespace velm::platform {
namespace {

using testing::file_bytes;
using testing::pattern_bytes;
using testing::put_bytes;

// Packed as FAT stores it: years since 1980, month and day in the first word, then hours, minutes
// and seconds halved, so the 10 stands for 20 seconds.
constexpr FatStamp kStamp{uint16_t((46 << 9) | (8 << 5) | 7), uint16_t((13 << 11) | (45 << 5) | 10)};

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  // The bound includes path.size(), so an empty path gives one empty part. After the last part
  // start is size + 1, which ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

class Fat12Test : public testing::ImageDir {
 public:  // the case tables below work through the fixture
  // Works on a copy of the file's bytes; the file itself stays as it was until save.
  void load(const std::filesystem::path& image) {
    image_ = image;
    device = std::make_unique<MemoryDevice>(file_bytes(image));
    ASSERT_FALSE(Fat12::mount(*device, fs).failed());
  }
  void load_blank() { load(blank_image("blank.img")); }
  void save() { put_bytes(image_, device->bytes()); }

  // A name that is not there gives an empty result without failing the test; only a failed lookup
  // does that. The entry is a snapshot, so look it up again when the current size or first cluster
  // matters.
  std::optional<FatEntry> find(const std::string& path) {
    FatDir dir = kFatRoot;
    std::optional<FatEntry> entry;
    EXPECT_FALSE(fs->lookup(split(path), dir, entry).failed()) << path;
    return entry;
  }
  // A directory is passed around as its first cluster, with kFatRoot for the root. A path that is
  // not found also gives the root.
  FatDir dir_of(const std::string& path) {
    if (path.empty()) return kFatRoot;
    auto e = find(path);
    return e ? e->cluster : kFatRoot;
  }
  Outcome create(const std::string& path, FatEntry& out) {
    auto parts = split(path);
    const std::string name = parts.back();
    parts.pop_back();
    std::string parent;
    // Joins the parts before the last again, so A/B/F0.TXT is created as F0.TXT in A/B. The parent
    // has to exist already.
    for (const auto& p : parts) parent += (parent.empty() ? "" : "/") + p;
    return fs->create(dir_of(parent), name, kAttrArchive, kStamp, out);
  }
  // Returns the number of bytes taken, since a full disk gives a short count and not a failure.
  // Only the slot of the entry is used, so an entry from create still serves after the file has
  // grown.
  uint32_t write_at(const FatEntry& e, uint32_t position, const std::string& bytes) {
    uint32_t done = 0;
    EXPECT_FALSE(fs->write(e.slot, position, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                           done, kStamp)
                     .failed());
    return done;
  }
  void make(const std::string& path, const std::string& bytes) {
    FatEntry e;
    ASSERT_FALSE(create(path, e).failed()) << path;
    EXPECT_EQ(write_at(e, 0, bytes), bytes.size());
  }
  std::string read_all(const std::string& path) {
    auto e = find(path);
    // A text instead of a failure here lets the caller's comparison show that the file is gone.
    if (!e) return "<missing>";
    std::string out(e->size, '\0');
    uint32_t done = 0;
    EXPECT_FALSE(fs->read(e->slot, 0, reinterpret_cast<uint8_t*>(out.data()), e->size, done).failed());
    // Cut to what was really read, so a short read shows up as a difference.
    out.resize(done);
    return out;
  }
  // The image passes fsck.fat, and mtools reads every file as expected.
  void expect_sound(const std::map<std::string, std::string>& files) {
    // The tools read the file and not the device, so the bytes must be written out first.
    save();
    EXPECT_TRUE(fsck_clean(image_)) << testing::run_tool("fsck.fat -n " + testing::quoted(image_)).out;
    for (const auto& [name, bytes] : files) {
      auto got = mtools_read(image_, name);
      EXPECT_EQ(got.status, 0) << name;
      // Compares inside EXPECT_TRUE so that a mismatch in a file of over a megabyte prints the two
      // lengths and not the contents.
      EXPECT_TRUE(got.out == bytes) << name << ": " << got.out.size() << " bytes, expected " << bytes.size();
    }
  }

  std::filesystem::path image_;
  // Declared before fs, which is mounted on it, so that it is destroyed after fs.
  std::unique_ptr<MemoryDevice> device;
  std::unique_ptr<Fat12> fs;
};

// Each case works on a blank 1.44M image and names the files that must be
// there afterwards, with their bytes.
struct OperationCase {
  const char* name;
  // Does its work through the fixture and returns path and contents of each file that expect_sound
  // then reads with mtools.
  std::function<std::map<std::string, std::string>(Fat12Test&)> act;
};

TEST_F(Fat12Test, OperationsLeaveAnImageThatFsckAndMtoolsAccept) {
  const OperationCase cases[] = {
      {"writes across clusters in pieces",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         const std::string data = pattern_bytes(5000, 1);
         FatEntry e;
         EXPECT_FALSE(t.create("DATA.BIN", e).failed());
         // Pieces of 777 bytes do not line up with the 512-byte clusters, so writes start and end
         // in the middle of them. The seventh and last piece has 338 bytes.
         for (uint32_t at = 0; at < data.size(); at += 777) t.write_at(e, at, data.substr(at, 777));
         t.write_at(e, 100, "overwritten");
         std::string want = data;
         want.replace(100, 11, "overwritten");
         EXPECT_EQ(t.read_all("DATA.BIN"), want);
         return {{"DATA.BIN", want}};
       }},
      {"a seek gap reads as zeros",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         FatEntry e;
         EXPECT_FALSE(t.create("GAP.BIN", e).failed());
         t.write_at(e, 0, "head");
         // The file ends at 4, so bytes 4 to 2999 were never written: 2,996 zeros over several new
         // clusters.
         t.write_at(e, 3000, "tail");
         std::string want = "head" + std::string(2996, '\0') + "tail";
         EXPECT_EQ(t.read_all("GAP.BIN"), want);
         return {{"GAP.BIN", want}};
       }},
      {"a write of nothing cuts and extends",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         const std::string data = pattern_bytes(4000, 2);
         t.make("CUT.BIN", data);
         t.make("LONGER.BIN", "ab");
         auto cut = t.find("CUT.BIN");
         auto longer = t.find("LONGER.BIN");
         // Writing zero bytes sets the file size to the position, as in DOS: 4,000 bytes shrink to
         // 700, and below 2 bytes grow to 1,500.
         EXPECT_EQ(t.write_at(*cut, 700, ""), 0u);
         EXPECT_EQ(t.write_at(*longer, 1500, ""), 0u);
         // A 1.44M disk has 2,880 sectors; boot sector, two FATs of 9 and 14 root sectors leave
         // 2,847 clusters of one sector. Here 700 bytes need 2 and 1,500 need 3.
         EXPECT_EQ(t.fs->free_clusters(), 2847u - 2 - 3);
         return {{"CUT.BIN", data.substr(0, 700)}, {"LONGER.BIN", "ab" + std::string(1498, '\0')}};
       }},
      {"delete frees the clusters",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         t.make("GONE.BIN", pattern_bytes(3000, 3));
         t.make("KEPT.TXT", "kept");
         EXPECT_FALSE(t.fs->remove(*t.find("GONE.BIN")).failed());
         EXPECT_FALSE(t.find("GONE.BIN"));
         // The 6 clusters of the deleted file are back, and only the one of KEPT.TXT is in use.
         EXPECT_EQ(t.fs->free_clusters(), 2847u - 1);
         return {{"KEPT.TXT", "kept"}};
       }},
      {"rename in place and into a directory",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         t.make("OLD.TXT", "one");
         t.make("MOVED.TXT", "two");
         EXPECT_FALSE(t.fs->make_directory(kFatRoot, "SUB", kStamp).failed());
         EXPECT_FALSE(t.fs->rename(*t.find("OLD.TXT"), kFatRoot, "NEW.TXT").failed());
         EXPECT_FALSE(t.fs->rename(*t.find("MOVED.TXT"), t.dir_of("SUB"), "THERE.TXT").failed());
         EXPECT_FALSE(t.find("OLD.TXT"));
         EXPECT_FALSE(t.find("MOVED.TXT"));
         return {{"NEW.TXT", "one"}, {"SUB/THERE.TXT", "two"}};
       }},
      {"replace takes the target's place",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         t.make("TARGET.DAT", pattern_bytes(2000, 4));
         t.make("SOURCE.TMP", "fresh");
         EXPECT_FALSE(t.fs->replace(*t.find("SOURCE.TMP"), *t.find("TARGET.DAT")).failed());
         EXPECT_FALSE(t.find("SOURCE.TMP"));
         // The 4 clusters of the old target are freed; the one cluster of the source now belongs
         // to TARGET.DAT.
         EXPECT_EQ(t.fs->free_clusters(), 2847u - 1);
         return {{"TARGET.DAT", "fresh"}};
       }},
      {"directories: nested, grown past a cluster, removed when empty",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         EXPECT_FALSE(t.fs->make_directory(kFatRoot, "A", kStamp).failed());
         EXPECT_FALSE(t.fs->make_directory(t.dir_of("A"), "B", kStamp).failed());
         EXPECT_FALSE(t.fs->make_directory(kFatRoot, "EMPTY", kStamp).failed());
         // With the two dot entries B holds 42 entries. A cluster has room for 16, so the
         // directory must grow to three clusters.
         for (int i = 0; i < 40; ++i) t.make("A/B/F" + std::to_string(i) + ".TXT", std::to_string(i));
         EXPECT_EQ(t.fs->remove_directory(*t.find("A")).error, kErrAccessDenied);  // not empty
         EXPECT_FALSE(t.fs->remove_directory(*t.find("EMPTY")).failed());
         EXPECT_FALSE(t.find("EMPTY"));
         return {{"A/B/F0.TXT", "0"}, {"A/B/F39.TXT", "39"}};
       }},
      {"attributes and times",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         t.make("FLAGS.TXT", "x");
         const FatSlot slot = t.find("FLAGS.TXT")->slot;
         // The directory bit is passed in on purpose: it must not stick, or the file would turn
         // into a directory. The archive bit from create goes away because the set is replaced as
         // a whole.
         EXPECT_FALSE(t.fs->set_attributes(slot, kAttrReadOnly | kAttrHidden | kAttrDirectory).failed());
         EXPECT_FALSE(t.fs->set_stamp(slot, {0x2021, 0x6000}).failed());
         auto e = t.find("FLAGS.TXT");
         EXPECT_EQ(e->attributes, kAttrReadOnly | kAttrHidden);
         EXPECT_EQ(e->date, 0x2021);
         EXPECT_EQ(e->time, 0x6000);
         return {{"FLAGS.TXT", "x"}};
       }},
      {"a full disk takes what fits",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         const std::string data = pattern_bytes(1'500'000, 5);
         FatEntry e;
         EXPECT_FALSE(t.create("BIG.BIN", e).failed());
         const uint32_t done = t.write_at(e, 0, data);
         // 2,847 clusters hold 1,457,664 bytes, less than the 1,500,000 offered, so the write
         // stops there without an error.
         EXPECT_EQ(done, 2847u * 512);
         EXPECT_EQ(t.fs->free_clusters(), 0u);
         EXPECT_EQ(t.write_at(*t.find("BIG.BIN"), done, "more"), 0u);
         FatEntry more;
         // An empty file needs only a root entry, so it can still be made on a full disk. A
         // directory needs a cluster of its own and is refused below.
         EXPECT_FALSE(t.create("EMPTY.TXT", more).failed());
         EXPECT_EQ(t.write_at(more, 0, "x"), 0u);
         EXPECT_EQ(t.fs->make_directory(kFatRoot, "NOROOM", kStamp).error, kErrAccessDenied);
         return {{"BIG.BIN", data.substr(0, done)}, {"EMPTY.TXT", ""}};
       }},
      {"a full root refuses one more",
       [](Fat12Test& t) -> std::map<std::string, std::string> {
         // The root has a fixed 14 sectors of 16 entries, 224 in all, and cannot grow. Empty files
         // fill it without using up clusters.
         for (int i = 0; i < 224; ++i) t.make("F" + std::to_string(i), "");
         FatEntry e;
         EXPECT_EQ(t.create("ONEMORE", e).error, kErrAccessDenied);
         EXPECT_EQ(t.fs->make_directory(kFatRoot, "DIR", kStamp).error, kErrAccessDenied);
         EXPECT_FALSE(t.fs->rename(*t.find("F7"), kFatRoot, "SEVEN").failed());  // in place
         return {{"F0", ""}, {"SEVEN", ""}, {"F223", ""}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new blank image, so the free cluster counts above depend on that
    // case alone.
    load_blank();
    expect_sound(c.act(*this));
  }
}

// What mtools wrote reads right: short names of long ones, subdirectories,
// the label, and no trace of a deleted file; deleting and renaming a file
// with a long name frees its long-name entries.
TEST_F(Fat12Test, ReadsWhatMtoolsWrote) {
  const auto image = blank_image("tools.img");
  // Takes 137 clusters, so reading it back follows a long chain that mtools laid out.
  const std::string big = pattern_bytes(70'000, 9);
  put_bytes(base / "big", {big.begin(), big.end()});
  put_bytes(base / "small", {'h', 'i'});
  const std::string img = testing::quoted(image);
  for (const std::string& command :
       {"mmd -i " + img + " ::SUB", "mmd -i " + img + " ::SUB/DEEP", "mcopy -i " + img + " " +
        testing::quoted(base / "big") + " ::SUB/DEEP/BIG.DAT", "mcopy -i " + img + " " +
        testing::quoted(base / "small") + " '::A long name.txt'", "mcopy -i " + img + " " +
        testing::quoted(base / "small") + " '::Another long one.txt'", "mcopy -i " + img + " " +
        testing::quoted(base / "small") + " ::GONE.TXT", "mdel -i " + img + " ::GONE.TXT",
        "mlabel -i " + img + " ::ARCHIVE0001"}) {
    ASSERT_EQ(testing::run_tool(command).status, 0) << command;
  }
  load(image);
  std::vector<FatEntry> root;
  ASSERT_FALSE(fs->list(kFatRoot, root).failed());
  std::vector<std::string> names;
  for (const auto& e : root) names.push_back(e.name + ((e.attributes & kAttrVolume) ? "(label)" : ""));
  // The order is that of the entries on disk. Long names appear only by their short forms, and the
  // 11-character label is split 8 and 3 like a file name.
  EXPECT_EQ(names, (std::vector<std::string>{"SUB", "ALONGN~1.TXT", "ANOTHE~1.TXT", "ARCHIVE0.001(label)"}));
  EXPECT_EQ(read_all("SUB/DEEP/BIG.DAT"), big);
  EXPECT_EQ(read_all("ALONGN~1.TXT"), "hi");

  EXPECT_FALSE(fs->remove(*find("ALONGN~1.TXT")).failed());
  EXPECT_FALSE(fs->rename(*find("ANOTHE~1.TXT"), kFatRoot, "SHORT.TXT").failed());
  // A long-name entry left behind without its short one would be reported by fsck.fat here.
  expect_sound({{"SHORT.TXT", "hi"}, {"SUB/DEEP/BIG.DAT", big}});
}

// Names DOS would not give back as they stand (lower case here) are
// neither listed nor found.
TEST_F(Fat12Test, NamesDosWouldChangeAreNotShown) {
  load_blank();
  make("PLAIN.TXT", "p");
  auto bytes = device->bytes();
  // The root follows the boot sector and two FATs of 9 sectors: 1 + 18 = 19. PLAIN.TXT is the
  // first entry, so its name starts at this byte.
  const std::size_t root = 19 * 512;
  bytes[root] = 'p';  // "pLAIN   TXT"
  // Mounts the changed bytes anew, so that nothing the earlier mount may have kept can hide the
  // change.
  device = std::make_unique<MemoryDevice>(bytes);
  ASSERT_FALSE(Fat12::mount(*device, fs).failed());
  std::vector<FatEntry> entries;
  ASSERT_FALSE(fs->list(kFatRoot, entries).failed());
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(find("PLAIN.TXT"));
}

// Damage on the medium: each case changes a sound image with one file
// (cluster 2 onwards, 1,500 bytes: three clusters) and one subdirectory.
struct DamageCase {
  const char* name;
  // Changes the image in place and may also shorten or empty it.
  std::function<void(std::vector<uint8_t>&)> damage;
  uint8_t mount_code;  // 0xFF: mounts
  uint8_t use_code;    // what reading the file or walking into SUB meets
};

// Sets one 12-bit entry in both FAT copies, at sectors 1 and 10, so that they still agree and the
// bad value is the only damage.
void set_fat(std::vector<uint8_t>& image, uint32_t cluster, uint16_t value) {
  for (std::size_t fat : {512u, 10u * 512}) {
    // Two entries share three bytes, so an entry starts at one and a half times its number:
    // cluster 3 at byte 4, cluster 4 at byte 6.
    uint8_t* p = image.data() + fat + cluster + cluster / 2;
    if (cluster & 1) {
      // An odd entry has its low four bits in the upper half of the first byte. Writing 3000
      // (0xBB8) to cluster 3 puts 8 there and 0xBB in the next byte, and the lower half, which
      // belongs to cluster 2, is kept.
      p[0] = uint8_t((p[0] & 0x0F) | (value & 0x0F) << 4);
      p[1] = uint8_t(value >> 4);
    } else {
      p[0] = uint8_t(value);
      p[1] = uint8_t((p[1] & 0xF0) | (value >> 8));
    }
  }
}

TEST_F(Fat12Test, DamagedImagesAnswerCriticalCodes) {
  constexpr std::size_t kRoot = 19 * 512;  // FILE.BIN is entry 0, SUB entry 1
  // The sound chain is 2, 3, 4, and the last valid cluster is 2848, so 3000 lies outside. An end
  // mark in cluster 3 leaves 1,024 bytes for a file of 1,500. Offset 26 of an entry holds its
  // first cluster, low byte first.
  const DamageCase cases[] = {
      {"sector size not 512", [](auto& b) { b[11] = 0; b[12] = 1; }, kCritUnknownMedium, 0},
      {"no FAT", [](auto& b) { b[16] = 0; }, kCritUnknownMedium, 0},
      {"cluster size not a power of two", [](auto& b) { b[13] = 3; }, kCritUnknownMedium, 0},
      {"more clusters than FAT12 holds", [](auto& b) { b[19] = 0; b[20] = 0; b[32] = 0; b[34] = 1; },
       kCritUnknownMedium, 0},
      {"image shorter than its layout", [](auto& b) { b.resize(1000 * 512); }, kCritUnknownMedium, 0},
      {"empty image", [](auto& b) { b.clear(); }, kCritGeneralFailure, 0},
      {"unformatted: fill bytes only", [](auto& b) { std::fill(b.begin(), b.end(), 0xF6); },
       kCritGeneralFailure, 0},
      {"a chain loop", [](auto& b) { set_fat(b, 4, 2); }, 0xFF, kCritData},
      {"a free cluster inside a chain", [](auto& b) { set_fat(b, 3, 0); }, 0xFF, kCritData},
      {"a link past the last cluster", [](auto& b) { set_fat(b, 3, 3000); }, 0xFF, kCritData},
      {"a bad cluster inside a chain", [](auto& b) { set_fat(b, 2, 0xFF7); }, 0xFF, kCritData},
      {"a chain shorter than the size", [](auto& b) { set_fat(b, 3, 0xFFF); }, 0xFF, kCritData},
      {"a file starting outside the data area", [=](auto& b) { b[kRoot + 26] = 0xFF; b[kRoot + 27] = 0x0F; },
       0xFF, kCritData},
      {"a file starting at reserved cluster 1", [=](auto& b) { b[kRoot + 26] = 1; b[kRoot + 27] = 0; },
       0xFF, kCritData},
      {"a directory outside the data area", [=](auto& b) { b[kRoot + 32 + 26] = 0xF0; b[kRoot + 32 + 27] = 0x0F; },
       0xFF, kCritData},
  };
  load_blank();
  // Made before SUB: the offsets and cluster numbers in the cases rely on this order.
  make("FILE.BIN", pattern_bytes(1500, 7));
  ASSERT_FALSE(fs->make_directory(kFatRoot, "SUB", kStamp).failed());
  const std::vector<uint8_t> sound = device->bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays as the state before the mount, for the comparison at the end of the loop.
    std::vector<uint8_t> bytes = sound;
    c.damage(bytes);
    MemoryDevice damaged(bytes);
    std::unique_ptr<Fat12> mounted;
    Outcome o = Fat12::mount(damaged, mounted);
    if (c.mount_code != 0xFF) {
      EXPECT_EQ(o.critical, std::optional<uint8_t>(c.mount_code));
      // A refused mount leaves nothing to use, so the use code of these cases is not looked at.
      continue;
    }
    ASSERT_FALSE(o.failed());
    FatDir dir = kFatRoot;
    std::optional<FatEntry> entry;
    // X does not exist, which is no failure on a sound directory; the search just has to read
    // through SUB. Only a damaged directory fails at this step.
    Outcome walked = mounted->lookup({"SUB", "X"}, dir, entry);
    // Keeps the failure of the walk as the result; the file is tried only when the walk went well.
    Outcome used = walked;
    if (!walked.failed()) {
      ASSERT_FALSE(mounted->lookup({"FILE.BIN"}, dir, entry).failed());
      std::vector<uint8_t> out(2000);
      uint32_t done = 0;
      used = mounted->read(entry->slot, 0, out.data(), 2000, done);
      // Appends at the end of the file up to byte 2,100, which needs five clusters, so the write
      // has to go beyond the end of the existing chain. It runs only if the read did not already
      // meet the damage.
      if (!used.failed()) used = mounted->write(entry->slot, 1500, out.data(), 600, done, kStamp);
    }
    EXPECT_EQ(used.critical, std::optional<uint8_t>(c.use_code));
    EXPECT_EQ(bytes, damaged.bytes());  // nothing written on a damaged medium
  }
}

}  // namespace
}  // namespace velm::platform
