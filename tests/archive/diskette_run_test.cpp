// An archive run onto a shelf of blank 1.44M diskette images: each volume
// is formatted while it is mounted, independent tools accept every image
// and find on it what the program wrote, and the restore run brings every
// file back byte for byte.

#include <gtest/gtest.h>

#include <cstdio>

#include "archive/archive_fixture.hpp"
#include "restore/restore_run.hpp"
#include "restore/work_file.hpp"

namespace velm::archive {
namespace {

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command; its exit status, and its standard output in `out`.
int shell(const std::string& command, std::string* out = nullptr) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
  const int status = pclose(pipe);
  if (out) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct DisketteRun : ArchiveFixture {
  DisketteRun() {
    platform::DriveSpec spec;
    spec.kind = platform::DriveKind::removable;
    spec.shelf = floppies();
    spec.diskette = platform::DisketteType::k1440K;
    dos.drives().set('A', spec);
    program.options.capacity = '3';
    program.options.ctype = 'N';
  }
  fs::path floppies() const { return temp.path() / "floppies"; }
  fs::path image(int volume) const {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.img", volume);
    return floppies() / name;
  }
  // A file of the diskette as mtools extract it.
  std::string mcopy(int volume, const std::string& name) {
    std::string bytes;
    EXPECT_EQ(
        shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + quoted(image(volume)) + " ::" + name + " - 2>/dev/null",
              &bytes),
        0)
        << name;
    return bytes;
  }
  // The same file read through the program's DOS layer, the image in the
  // drive.
  std::string read_on_a(int volume, const std::string& name) {
    dos.drives().request_volume('A', volume, false);
    platform::Handle handle = 0;
    if (dos.open("A:\\" + name, platform::Access::read, handle) != 0) return "(not found)";
    std::string bytes;
    char buffer[32768];
    uint32_t got = 0;
    while (dos.read(handle, buffer, sizeof buffer, got) == 0 && got > 0) bytes.append(buffer, got);
    (void)dos.close(handle);
    return bytes;
  }
};

TEST_F(DisketteRun, ArchivesAcrossFormattedImagesAndRestoresEveryByte) {
  answer_prompts();
  int formatting_shown = 0;
  keys.on_present = [&](const kit::Screen& screen) {
    for (int row = 0; row < kit::kRows; ++row)
      if (screen.row_text(row).find("1 cylinders of 80 formatted") != std::string::npos) ++formatting_shown;
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 5; ++i) {
    const std::string path = "C:\\DATA\\PART" + std::to_string(i) + ".BIN";
    files.emplace_back(path, random_bytes(700'000, unsigned(i + 7)));
    select(path, files.back().second);
  }
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(program.run.archive_saved);
  EXPECT_EQ(program.options.volumes, 3);
  EXPECT_EQ(formatting_shown, 3);  // one format of each volume
  keys.on_present = nullptr;

  for (int volume = 1; volume <= 3; ++volume) {
    SCOPED_TRACE(volume);
    ASSERT_EQ(fs::file_size(image(volume)), 2880u * 512);
    std::string report;
    EXPECT_EQ(shell("PATH=\"$PATH:/usr/sbin:/sbin\" fsck.fat -n " + quoted(image(volume)) + " 2>&1", &report),
              0)
        << report;
    char label[16];
    std::snprintf(label, sizeof label, "VOL_%04d.VOL", volume);
    const std::string archive = mcopy(volume, "ARCHIVE.DAT");
    EXPECT_GT(archive.size(), 0u);
    EXPECT_EQ(archive, read_on_a(volume, "ARCHIVE.DAT"));
    const std::string label_bytes = mcopy(volume, label);
    EXPECT_EQ(label_bytes.size(), media::kLabelSize);
    EXPECT_EQ(label_bytes, read_on_a(volume, label));
  }

  for (const auto& [path, bytes] : files) fs::remove(c_dir() / host_part(path));
  program.run.overlay_mode = 'Y';
  program.options.resetattr = 'N';
  ASSERT_EQ(restore::GET_FILES(program), 0);
  restore::sort_after_get_files(program, restore::kDirectoryNameOrder);
  ASSERT_EQ(restore::tag_latest_versions(program, false), 0);
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore::restore_run(program, ""), 0);
  for (const auto& [path, bytes] : files) EXPECT_TRUE(on_c(path) == bytes) << path;
}

}  // namespace
}  // namespace velm::archive
