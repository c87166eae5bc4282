/*
 * Drives the DOS file calls and then checks their effect from the host's side, reading the result
 * back as plain bytes. Calls answer 0 or a DOS error code and hand out handles, counts and
 * positions through reference arguments, so a test reuses one `h` and one `done` from call to
 * call. Printer output follows the same path as a file: open or create, write, close, then
 * compare. Where a device fails, a critical handler set by the test decides between retrying and
 * failing the call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using Files = testing::TempDrive;

// Reads past the DOS layer in binary, so CR LF pairs and cut lengths show exactly. A file that
// cannot be opened reads as empty, so comparing with expected text also proves that the file
// exists.
std::string host_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One file is carried through all the blocks, from "HELLO WORLD" to "HELLO" to "JELLO" to empty,
// so their order matters.
TEST_F(Files, HandlesReadWriteSeekLikeDos) {
  Handle h = 0;
  ASSERT_EQ(dos->create("C:\\DATA.BIN", 0, h), 0);
  EXPECT_EQ(h, 5) << "handles 0 to 4 are the standard ones";
  uint32_t done = 0, position = 0;
  ASSERT_EQ(dos->write(h, "HELLO WORLD", 11, done), 0);
  EXPECT_EQ(done, 11u);
  // Position 5 lies just behind "HELLO"; the zero-length write below makes it the new end, and 11
  // bytes become 5.
  ASSERT_EQ(dos->seek(h, 5, Whence::set, position), 0);
  ASSERT_EQ(dos->write(h, "", 0, done), 0) << "a write of nothing cuts the file";
  uint32_t size = 0;
  EXPECT_EQ(dos->file_size(h, size), 0);
  EXPECT_EQ(size, 5u);
  // From the end, 5 - 2 = 3, so the read asks for 16 bytes and gets the two at 3 and 4.
  ASSERT_EQ(dos->seek(h, -2, Whence::end, position), 0);
  EXPECT_EQ(position, 3u);
  char buffer[16] = {};
  ASSERT_EQ(dos->read(h, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(std::string(buffer, done), "LO");
  ASSERT_EQ(dos->read(h, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(done, 0u) << "reading at the end gives nothing, no error";
  // The position is 5 here, so -10 would land at -5, before the start of the file.
  EXPECT_EQ(dos->seek(h, -10, Whence::current, position), kErrSeek);
  // This is the first offset that no longer fits a 32-bit position.
  EXPECT_EQ(dos->seek(h, int64_t(1) << 32, Whence::set, position), kErrSeek);
  ASSERT_EQ(dos->close(h), 0);
  EXPECT_EQ(dos->close(h), kErrInvalidHandle);
  EXPECT_EQ(host_bytes(root / "DATA.BIN"), "HELLO");

  ASSERT_EQ(dos->open("C:\\DATA.BIN", Access::read, h), 0);
  EXPECT_EQ(dos->write(h, "X", 1, done), kErrAccessDenied);
  EXPECT_EQ(dos->close(h), 0);
  ASSERT_EQ(dos->open("C:\\DATA.BIN", Access::write, h), 0);
  EXPECT_EQ(dos->read(h, buffer, 1, done), kErrAccessDenied);
  // Opening for writing keeps the contents, and the refused read has not moved the position: "J"
  // replaces only the "H" at 0.
  ASSERT_EQ(dos->write(h, "J", 1, done), 0);
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(host_bytes(root / "DATA.BIN"), "JELLO");

  ASSERT_EQ(dos->create("C:\\DATA.BIN", 0, h), 0) << "create truncates";
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(fs::file_size(root / "DATA.BIN"), 0u);
}

TEST_F(Files, CommonFailuresGiveTheirDosErrors) {
  host_file("EXISTS.TXT", "x");
  // Also creates DIR, which the calls below use as a directory where a file is wanted.
  host_file("DIR/INNER");
  Handle h = 0;
  // A missing last part is "file not found", while a missing directory before it is "path not
  // found".
  EXPECT_EQ(dos->open("C:\\MISSING.TXT", Access::read, h), kErrFileNotFound);
  EXPECT_EQ(dos->open("C:\\MISSING\\X.TXT", Access::read, h), kErrPathNotFound);
  EXPECT_EQ(dos->open("C:\\DIR", Access::read, h), kErrAccessDenied);
  EXPECT_EQ(dos->open("C:\\EXISTS.TXT", Access(7), h), kErrInvalidAccess);
  EXPECT_EQ(dos->create_new("C:\\EXISTS.TXT", 0, h), kErrFileExists);
  EXPECT_EQ(dos->create("C:\\VOLUME", kAttrVolume, h), kErrAccessDenied);
  EXPECT_EQ(dos->remove("C:\\MISSING.TXT"), kErrFileNotFound);
  EXPECT_EQ(dos->remove("C:\\DIR"), kErrAccessDenied);
  EXPECT_EQ(dos->rename("C:\\MISSING.TXT", "C:\\OTHER.TXT"), kErrFileNotFound);
  // The target exists, and a rename does not overwrite it; the error differs from the one
  // create_new gives for an existing file.
  EXPECT_EQ(dos->rename("C:\\EXISTS.TXT", "C:\\DIR\\INNER"), kErrAccessDenied);
  uint32_t done = 0;
  char byte = 0;
  EXPECT_EQ(dos->read(77, &byte, 1, done), kErrInvalidHandle);
  EXPECT_EQ(dos->last_error(), kErrInvalidHandle);
  EXPECT_STREQ(error_text(kErrFileNotFound), "File not found");
  EXPECT_STREQ(error_text(kErrFailOnInt24), "Fail on critical error");
  EXPECT_STREQ(error_text(9999), "Unknown error");
}

TEST_F(Files, ReadOnlyFilesRefuseChanges) {
  host_file("RO.TXT", "keep");
  ASSERT_EQ(dos->set_attributes("C:\\RO.TXT", kAttrReadOnly), 0);
  Handle h = 0;
  EXPECT_EQ(dos->open("C:\\RO.TXT", Access::read_write, h), kErrAccessDenied);
  EXPECT_EQ(dos->create("C:\\RO.TXT", 0, h), kErrAccessDenied);
  EXPECT_EQ(dos->remove("C:\\RO.TXT"), kErrAccessDenied);
  // The rename goes by the name alone, and the contents must follow to the new one.
  EXPECT_EQ(dos->rename("C:\\RO.TXT", "C:\\MOVED.TXT"), 0) << "DOS renames read-only files";
  EXPECT_EQ(read_file("C:\\MOVED.TXT"), "keep");
}

TEST_F(Files, RenameMovesWithinTheDriveOnly) {
  fs::create_directories(base / "d");
  dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = base / "d"});
  host_file("SUB/x");
  host_file("long name.text", "data");
  ASSERT_EQ(write_file("C:\\A.TXT", "a"), 0);
  // The file name is the same on both sides, so the drive letter alone causes the refusal.
  EXPECT_EQ(dos->rename("C:\\A.TXT", "D:\\A.TXT"), kErrNotSameDevice);
  EXPECT_EQ(dos->rename("C:\\A.TXT", "C:\\SUB\\b.txt"), 0);
  EXPECT_TRUE(fs::exists(root / "SUB" / "B.TXT"));
  SearchArea area{};
  // "long name.text" does not fit a DOS name, so it is listed under an alias that keeps its first
  // three letters.
  ASSERT_EQ(dos->find_first("C:\\LON*.*", 0, area), 0);
  // The name found starts at byte 30 of the search area and ends with a zero byte.
  EXPECT_EQ(dos->rename(std::string("C:\\") + reinterpret_cast<char*>(area + 30), "C:\\SHORT.TXT"), 0);
  EXPECT_EQ(host_bytes(root / "SHORT.TXT"), "data");
}

TEST_F(Files, HandleLimitCountsTheStandardHandles) {
  dos->set_handle_limit(8);  // 5 standard + 3
  host_file("F.TXT");
  Handle h[4] = {};
  // These take handles 5, 6 and 7. Closing h[1] later frees 6, which the next open must get.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dos->open("C:\\F.TXT", Access::read, h[i]), 0);
  EXPECT_EQ(dos->open("C:\\F.TXT", Access::read, h[3]), kErrTooManyOpenFiles);
  EXPECT_EQ(dos->close(h[1]), 0);
  ASSERT_EQ(dos->open("C:\\F.TXT", Access::read, h[3]), 0);
  EXPECT_EQ(h[3], h[1]) << "the lowest free handle is reused";
}

TEST_F(Files, DevicesInAnyDirectory) {
  dos->drives().printer.file = (base / "printed.txt").string();
  Handle h = 0;
  uint32_t done = 0;
  // Neither directory exists on the drive: the device name decides, with its extension ignored.
  ASSERT_EQ(dos->open("C:\\ANY\\WHERE\\LPT1.TXT", Access::write, h), 0);
  ASSERT_EQ(dos->write(h, "LINE 1\r\n", 8, done), 0);
  ASSERT_EQ(dos->close(h), 0);
  // Creating on a device starts a new job and does not truncate, so the first line stays in the
  // output.
  ASSERT_EQ(dos->create("PRN", 0, h), 0);
  ASSERT_EQ(dos->write(h, "LINE 2\r\n", 8, done), 0);
  ASSERT_EQ(dos->close(h), 0);
  EXPECT_EQ(host_bytes(base / "printed.txt"), "LINE 1\r\nLINE 2\r\n");

  ASSERT_EQ(dos->create("C:\\NUL", 0, h), 0);
  ASSERT_EQ(dos->write(h, "gone", 4, done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_FALSE(fs::exists(root / "NUL"));
  EXPECT_EQ(dos->make_directory("C:\\CON"), kErrAccessDenied);
}

TEST_F(Files, PrinterCommandGetsTheJob) {
  // The command receives the job on standard input. The file is compared right after the close,
  // which holds only if the close waits for the command to end.
  dos->drives().printer.command = "cat > " + (base / "job.txt").string();
  Handle h = 0;
  uint32_t done = 0;
  ASSERT_EQ(dos->open("LPT2", Access::write, h), 0);
  ASSERT_EQ(dos->write(h, "PAGE", 4, done), 0);
  ASSERT_EQ(dos->close(h), 0);
  EXPECT_EQ(host_bytes(base / "job.txt"), "PAGE");
}

TEST_F(Files, PrinterThatCannotPrintIsACriticalDeviceError) {
  // The parent directories do not exist, so the output cannot be opened until the handler names
  // another file.
  dos->drives().printer.file = (base / "no" / "such" / "dir").string();
  std::vector<CriticalError> seen;
  dos->set_critical_handler([&](const CriticalError& e) {
    seen.push_back(e);
    // Without this repair the retry would meet the same fault again.
    if (seen.size() == 1) dos->drives().printer.file = (base / "printed.txt").string();  // back on line
    return CriticalAnswer::retry;
  });
  Handle h = 0;
  uint32_t done = 0;
  ASSERT_EQ(dos->open("PRN", Access::write, h), 0);
  EXPECT_EQ(dos->write(h, "X", 1, done), 0);
  ASSERT_EQ(seen.size(), 1u);
  // Only these two bits of `ah` are compared; the others may vary.
  EXPECT_EQ(seen[0].ah & (kCritNotDisk | kCritWrite), kCritNotDisk | kCritWrite);
  EXPECT_EQ(seen[0].device, "PRN");
  EXPECT_EQ(seen[0].error_value, kCritWriteFault);
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(host_bytes(base / "printed.txt"), "X");
}

TEST_F(Files, UnsetPrinterIsNotReadyAndARefusedJobFailsTheClose) {
  std::vector<CriticalError> seen;
  dos->set_critical_handler([&](const CriticalError& e) {
    seen.push_back(e);
    return CriticalAnswer::fail;
  });
  Handle h = 0;
  uint32_t done = 0;
  ASSERT_EQ(dos->open("LPT1", Access::write, h), 0);
  // The caller sees the handler's "fail" as an error of its own; the not-ready cause reaches only
  // the handler.
  EXPECT_EQ(dos->write(h, "X", 1, done), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritNotReady);
  EXPECT_EQ(seen[0].device, "LPT1");
  EXPECT_EQ(dos->close(h), 0) << "nothing was taken, nothing is lost";

  for (const char* command : {"exit 3", "no-such-command-anywhere"}) {
    dos->drives().printer.command = command;
    ASSERT_EQ(dos->open("PRN", Access::write, h), 0);
    // The write succeeds because the command's failure shows only when the job is closed. A shell
    // reports an unknown command by a nonzero status too, so both cases end alike.
    ASSERT_EQ(dos->write(h, "PAGE", 4, done), 0);
    EXPECT_EQ(dos->close(h), kErrWriteFault) << command;
  }
}

}  // namespace
}  // namespace velm::platform
