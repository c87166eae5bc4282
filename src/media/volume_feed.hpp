#pragma once
// The volumes of the archive drive brought for the scan of a volume set
// (media/volume_scan.hpp): a shelf loads each medium and a directory drive
// holds its volume without a question; a drive fed by hand asks for each
// through the mount prompt, where Quit ends the scan. Labels and data
// files are only ever opened for reading.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/volume_scan.hpp"
#include "platform/dos.hpp"

namespace velm {
struct Program;
}

namespace velm::media {

class DriveFeed : public VolumeFeed {
 public:
  explicit DriveFeed(Program& program);
  ~DriveFeed() override;
  DriveFeed(const DriveFeed&) = delete;
  DriveFeed& operator=(const DriveFeed&) = delete;

  Mounted mount(int volume, std::optional<LABELFIL>& label, VolumeData*& data) override;
  int first_volume() override;
  int last_volume_to_try() override;
  void note(const std::string& line) override;
  void progress(int volume, uint64_t done, uint64_t size, std::size_t entries) override;

  // Where the lines and the progress go (the log and a screen, or
  // standard error).
  std::function<void(const std::string&)> on_note;
  std::function<void(int volume, uint64_t done, uint64_t size, std::size_t entries)> on_progress;

 private:
  class Data;
  enum class Kind { shelf, directory, by_hand };

  bool read_label(int volume, std::optional<LABELFIL>& label);
  bool open_data(VolumeData*& data);
  Mounted ask_for(int volume, std::optional<LABELFIL>& label);

  Program& program_;
  Kind kind_;
  std::unique_ptr<Data> data_;
};

}  // namespace velm::media
