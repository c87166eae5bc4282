#pragma once
// The sort's files, record by record: put_record writes one record to a
// file it creates on the first write, and RunReader hands back the records
// of a sorted run. Both go through a block of their own, so that a record
// costs a copy rather than a DOS call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"

namespace velm::sort {

class RecordWriter {
 public:
  explicit RecordWriter(platform::Dos& dos) : dos_(dos) {}
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Mode 0 (the first record) creates the file at `path`, mode 1 adds to
  // it. 0, kCreateFailed or kWriteFailed: a write the disk cannot take
  // whole is a failure, never a shorter file.
  int put_record(int mode, std::string_view path, const uint8_t* record);
  // Creates the file empty unless a record already did.
  int create_if_unwritten(std::string_view path);
  // Writes what is held and closes; `close_code` is the caller's code for
  // a failed close. A writer that never created its file answers 0.
  int close(int close_code);
  bool created() const { return open_; }

 private:
  int flush();
  platform::Dos& dos_;
  platform::Handle handle_ = 0;
  bool open_ = false;
  std::vector<uint8_t> block_;
};

class RunReader {
 public:
  explicit RunReader(platform::Dos& dos) : dos_(dos) {}
  ~RunReader();
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  int open(std::string_view path);  // 0 or kOpenFailed
  // The next record (length word first) in `record`: 1, 0 at the end of
  // the run, or kWorkLengthFailed, kWorkDataFailed, kWorkCut.
  int next(std::vector<uint8_t>& record);
  int close();  // 0 or kWriteFailed (the Part's code for this close)

 private:
  int take(uint8_t* out, std::size_t count, std::size_t& got);
  platform::Dos& dos_;
  platform::Handle handle_ = 0;
  bool open_ = false;
  std::vector<uint8_t> block_;
  std::size_t at_ = 0, end_ = 0;
};

}  // namespace velm::sort
