/*
 * Buffers the sort's record files in blocks of 16,384 bytes. The writer creates its file on
 * demand, gathers whole records and writes the block out when the next one would not fit; close
 * writes the rest. The reader rebuilds one record at a time, refilling its block even in the
 * middle of a record.
 */
#include "sort/work_files.hpp"

#include <algorithm>
#include <cstring>

#include "sort/sort.hpp"

namespace velm::sort {
namespace {
constexpr std::size_t kBlock = 16384;
std::size_t record_size(const uint8_t* record) { return 2u + (record[0] | record[1] << 8); }
}  // namespace

RecordWriter::~RecordWriter() {
  if (open_) (void)dos_.close(handle_);  // only after a failure: its code is already out
}

// Mode 0 creates the file if needed; any other mode relies on it being open. With 16,000 bytes
// waiting, a record of 500 would pass 16,384, so the block goes out first.
int RecordWriter::put_record(int mode, std::string_view path, const uint8_t* record) {
  if (mode == 0 && create_if_unwritten(path) != 0) return kCreateFailed;
  const std::size_t size = record_size(record);
  if (block_.size() + size > kBlock && flush() != 0) return kWriteFailed;
  // Too large for any block, so written directly; the flush above has already sent the earlier
  // records, which keeps the order.
  if (size > kBlock) {
    uint32_t done = 0;
    if (dos_.write(handle_, record, uint32_t(size), done) != 0 || done != size) return kWriteFailed;
    return 0;
  }
  block_.insert(block_.end(), record, record + size);
  return 0;
}

int RecordWriter::create_if_unwritten(std::string_view path) {
  if (open_) return 0;
  if (dos_.create(path, 0, handle_) != 0) return kCreateFailed;
  open_ = true;
  block_.reserve(kBlock);
  return 0;
}

int RecordWriter::flush() {
  if (block_.empty()) return 0;
  uint32_t done = 0;
  const uint16_t error = dos_.write(handle_, block_.data(), uint32_t(block_.size()), done);
  const bool whole = error == 0 && done == block_.size();
  // Emptied even after a failed write, so that close does not write the same bytes again.
  block_.clear();
  return whole ? 0 : kWriteFailed;
}

int RecordWriter::close(int close_code) {
  if (!open_) return 0;
  const int flushed = flush();
  // Cleared first so the destructor does not close the handle again. The handle is closed even if
  // the flush failed, and the flush's code takes precedence.
  open_ = false;
  const uint16_t error = dos_.close(handle_);
  if (flushed != 0) return flushed;
  return error != 0 ? close_code : 0;
}

RunReader::~RunReader() {
  if (open_) (void)dos_.close(handle_);  // only after a failure: its code is already out
}

int RunReader::open(std::string_view path) {
  if (dos_.open(path, platform::Access::read_write, handle_) != 0) return kOpenFailed;
  open_ = true;
  block_.resize(kBlock);
  return 0;
}

// Reaching the end of the file is no error: it returns 0 with got below count, and the caller must
// compare them.
int RunReader::take(uint8_t* out, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    if (at_ == end_) {
      uint32_t done = 0;
      if (dos_.read(handle_, block_.data(), uint32_t(block_.size()), done) != 0) return -1;
      at_ = 0;
      end_ = done;
      if (done == 0) return 0;
    }
    const std::size_t n = std::min(count - got, end_ - at_);
    std::memcpy(out + got, block_.data() + at_, n);
    at_ += n;
    got += n;
  }
  return 0;
}

// Returns 1 with a record, 0 when the file ends between records, and a negative code otherwise; an
// end after one length byte or inside the data is kWorkCut.
int RunReader::next(std::vector<uint8_t>& record) {
  uint8_t length[2];
  std::size_t got = 0;
  if (take(length, 2, got) != 0) return kWorkLengthFailed;
  if (got == 0) return 0;
  if (got != 2) return kWorkCut;
  const std::size_t size = 2u + (length[0] | length[1] << 8);
  record.resize(size);
  record[0] = length[0];
  record[1] = length[1];
  if (take(record.data() + 2, size - 2, got) != 0) return kWorkDataFailed;
  return got == size - 2 ? 1 : kWorkCut;
}

int RunReader::close() {
  open_ = false;
  return dos_.close(handle_) != 0 ? kWriteFailed : 0;
}

}  // namespace velm::sort
