// The diskette format check when memory runs out: a program of its own,
// because it refuses one operator new of the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "media/format.hpp"
#include "media/media_fixture.hpp"

namespace {

// The next allocation of this many bytes fails; 0 when none is to.
std::size_t refused_size = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (refused_size != 0 && size == refused_size) {
    refused_size = 0;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace velm::media {
namespace {

struct FormatWithoutMemory : MediaFixture {
  fs::path image() const { return temp.path() / "disk.img"; }
  FormatWithoutMemory() {
    platform::DriveSpec spec;
    spec.kind = platform::DriveKind::removable;
    spec.diskette = platform::DisketteType::k1440K;
    dos.drives().set('A', spec);
    testing::write_file(image(), "");
    dos.drives().load_medium('A', image());
    program.options.capacity = '3';
  }
  int tracks_formatted() const {
    int n = 0;
    for (const auto& call : dos.ioctl_calls()) n += call.minor == 0x0842;
    return n;
  }
};

// Without the sector to test with, the diskette may hold data: it is not
// formatted, and the mount is given up instead of testing again and again.
TEST_F(FormatWithoutMemory, NoSectorBufferGivesUpWithoutFormatting) {
  refused_size = 512;
  EXPECT_EQ(check_disk_format(program), -1);
  EXPECT_EQ(refused_size, 0u);  // the sector buffer was the one refused
  EXPECT_EQ(tracks_formatted(), 0);
  EXPECT_TRUE(testing::read_file(image()).empty());
}

TEST_F(FormatWithoutMemory, NoRoomForTheImagesIsAnUnexpectedErrorAndTheDriveIsPutBack) {
  refused_size = 9 * 512 + 224 * 32 + 512;  // 1.44M: FAT, root and boot sector
  keys.when("Unexpected error -6 from FormatDisk", {kEnter});
  EXPECT_EQ(check_disk_format(program), -1);
  EXPECT_EQ(refused_size, 0u);
  EXPECT_EQ(tracks_formatted(), 0);
  ASSERT_FALSE(dos.ioctl_calls().empty());
  EXPECT_EQ(dos.ioctl_calls().back().minor, 0x0840);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::media
