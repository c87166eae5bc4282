#include "maintain/maintenance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "restore/archived_list.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"
#include "store/data_files.hpp"
#include "store/groups.hpp"
#include "store/index_failure.hpp"
#include "store/index_io.hpp"

namespace velm::maintain {
namespace {

using platform::Handle;

constexpr int kHelpDelete = 62;
constexpr int kHelpBadDate = 4;
constexpr int kHelpPack = 58;
constexpr int kHelpClean = 64;

// Places in a stored file index record, length word included.
constexpr std::size_t kExpiryAt = 46;

uint16_t stored_u16(const uint8_t* stored, std::size_t at) {
  // A field beyond the record's length reads as zero, as decoding has it.
  if (at + 2 > 2u + store::stored_length(stored)) return 0;
  return uint16_t(stored[at] | stored[at + 1] << 8);
}

bool marked_deleted(const uint8_t* stored) {
  return store::kFileIndexRecflagOffset < 2u + store::stored_length(stored) &&
         stored[store::kFileIndexRecflagOffset] == 'D';
}

bool expired(uint16_t expdt, uint16_t today) { return expdt != 0 && expdt < today; }

// --- delete index records -----------------------------------------------------

std::vector<kit::FormField> delete_fields(const restore::Selection& s) {
  using kit::FieldKind;
  return {{1, 3, FieldKind::text, 0, "Select files ARCHIVED from", ""},
          {3, 23, FieldKind::text, 1, "Drive to select", s.drive},
          {5, 23, FieldKind::text, 49, "Path to select", s.path},
          {7, 23, FieldKind::text, 12, "Pattern to select", s.pattern},
          {9, 40, FieldKind::text, 10, "Delete files archived BEFORE this date", s.before_text},
          {11, 40, FieldKind::text, 10, "Delete files archived AFTER this date ", s.after_text}};
}

bool parse_limit(Program& program, const std::string& text, uint16_t& limit) {
  limit = 0;
  int relation = 0;
  if (text.empty() || parse_date_spec(program, "D:(" + text, limit, relation) == 0) return true;
  limit = 0;
  program.frame.help_context = kHelpBadDate;
  program.kit.w_message_f("Date %s invalid", text.c_str());
  return false;
}

// The selection form until its dates read: false for Esc.
bool ask_delete_selection(Program& program) {
  restore::Selection& s = program.restore.selection;
  for (;;) {
    std::vector<kit::FormField> fields = delete_fields(s);
    const int accepted =
        program.kit.w_form(kit::kCentre, kit::kCentre, fields, {}, {}, "Press F10 to begin or ESC to abort");
    s.drive = fields[1].text;
    s.path = fields[2].text;
    s.pattern = fields[3].text;
    s.before_text = fields[4].text;
    s.after_text = fields[5].text;
    if (!accepted) return false;
    if (parse_limit(program, s.before_text, s.before) && parse_limit(program, s.after_text, s.after))
      return true;
  }
}

// The record's number in the file index as the work file keeps it: the low
// 16 bits unsigned, the next 8 in the spare byte beside the tag.
int32_t work_record_number(const store::FileIndexBuffer& record) {
  return int32_t(record[restore::kRecordNumberAt] | record[restore::kRecordNumberAt + 1] << 8 |
                 uint32_t(record[restore::kRecordNumberHighAt]) << 16);
}

// F10 in the list: every tagged record marked deleted, in ascending order
// of their numbers so that the file index is read once.
void mark_tagged_records(Program& program) {
  struct Tagged {
    int32_t number;  // in the file index
    int32_t item;    // in the work file
  };
  std::vector<Tagged> tagged;
  store::FileIndexBuffer record;
  for (int32_t i = 0; i < program.restore.work.records; ++i) {
    restore::RESTRETREC(program, i, record);
    if (record[restore::kTagAt]) tagged.push_back({work_record_number(record), i});
  }
  std::sort(tagged.begin(), tagged.end(),
            [](const Tagged& a, const Tagged& b) { return a.number < b.number; });
  for (Tagged& t : tagged) {
    restore::RESTRETREC(program, t.item, record);
    program.indexes.file_record = store::decode_file_index(record.data());
    // The numbers came from this index a moment ago; one past its end could
    // only name nothing, and there is nothing to mark then.
    (void)IOMF(program, 'D', t.number, program.indexes.file_record);
  }
}

// The list of the selection: true when left with F10.
bool browse_for_deletion(Program& program) {
  constexpr std::array<int, 2> kExitKeys = {kit::kKeyEsc, kit::kKeyF10};
  constexpr int kEndedByF10 = -1;
  kit::Kit& kit = program.kit;
  program.restore.work.browsing = false;
  set_title_line(program, "Delete records from archive index");
  const bool centring = kit.centring();
  kit.set_centring(false);
  const int ended = restore::list_work_file(program, "Delete records", {2, 1, 21, 77}, kExitKeys);
  kit.set_centring(centring);
  return ended == kEndedByF10;
}

// The selection read into the work file and sorted by name: 0, or
// GET_FILES's answer when nothing came of it.
int select_for_deletion(Program& program) {
  program.restore.selection.description.clear();
  const int found = restore::GET_FILES(program);
  if (found == 0) restore::sort_after_get_files(program, restore::kNameOrder);
  return found;
}

// --- pack ---------------------------------------------------------------------

// The file index from its start in large reads, each record whole as
// stored. Faults are those of the index reader and end the program alike.
class IndexScan {
 public:
  explicit IndexScan(Program& program) : program_(program), buffer_(kBlock) {
    program_.indexes.iomf.forget_position();  // the scan moves the handle
    if (store::seek_to(program_, program_.files.file_index, 0) != 0)
      store::end_with_index_failure(program_, "IOMF-seek error on FILHAND");
  }

  // The next record, length word first; nullptr at the end of the file.
  const uint8_t* next() {
    if (!have(2)) {
      if (end_ == start_) return nullptr;
      store::end_with_index_failure(
          program_, store::message_text("RFR-Incorrect length, expected %d, received %d", 2, 1));
    }
    const uint8_t* at = buffer_.data() + start_;
    const uint16_t length = store::stored_length(at);
    if (length > store::kFileIndexMaxBody) {
      store::end_with_index_failure(
          program_, store::message_text("Damaged file index %s: record length %u at offset %ld",
                                        store::index_file_path(program_, "xxxFILIX.DAT").c_str(),
                                        unsigned{length}, long(offset_)));
    }
    if (!have(2u + length)) {
      store::end_with_index_failure(
          program_, store::message_text("RFR-Incorrect length, expected %d, received %d", int{length},
                                        int(end_ - start_ - 2)));
    }
    at = buffer_.data() + start_;
    start_ += 2u + length;
    offset_ += 2 + length;
    return at;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 16;

  // Whether `count` bytes stand ready from the current place.
  bool have(std::size_t count) {
    if (end_ - start_ >= count) return true;
    std::copy(buffer_.begin() + long(start_), buffer_.begin() + long(end_), buffer_.begin());
    end_ -= start_;
    start_ = 0;
    while (end_ < count && !at_end_) {
      uint32_t got = 0;
      if (uint16_t error = program_.dos.read(Handle(program_.files.file_index), buffer_.data() + end_,
                                             uint32_t(buffer_.size() - end_), got))
        store::end_with_index_failure(
            program_, store::message_text("RFR-Error %d reading file index file...", int{error}));
      at_end_ = got == 0;
      end_ += got;
    }
    return end_ - start_ >= count;
  }

  Program& program_;
  std::vector<uint8_t> buffer_;
  std::size_t start_ = 0, end_ = 0;
  int64_t offset_ = 0;
  bool at_end_ = false;
};

// The packed copy, written in large pieces through a DOS handle.
class PackedCopy {
 public:
  PackedCopy(platform::Dos& dos, Handle handle) : dos_(dos), handle_(handle) { pending_.reserve(kBlock); }

  void add(const uint8_t* stored) {
    pending_.insert(pending_.end(), stored, stored + 2 + store::stored_length(stored));
    if (pending_.size() >= kBlock) write_pending();
  }

  // Writes the rest, commits and closes: true when the copy is whole on
  // the disk. The handle is closed either way.
  bool finish() {
    write_pending();
    if (ok_ && dos_.commit(handle_) != 0) ok_ = false;
    if (dos_.close(handle_) != 0) ok_ = false;
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 16;

  void write_pending() {
    if (ok_ && !pending_.empty()) {
      uint32_t done = 0;
      // A short count is a full disk.
      ok_ = dos_.write(handle_, pending_.data(), uint32_t(pending_.size()), done) == 0 &&
            done == pending_.size();
    }
    pending_.clear();
  }

  platform::Dos& dos_;
  Handle handle_;
  std::vector<uint8_t> pending_;
  bool ok_ = true;
};

// Copies the records to keep: false when the copy is not whole.
bool write_packed_copy(Program& program, Handle temp, bool drop_expired) {
  const uint16_t today = today_dos_date(program.dos);
  PackedCopy copy(program.dos, temp);
  IndexScan scan(program);
  while (const uint8_t* stored = scan.next()) {
    if (marked_deleted(stored) || (drop_expired && expired(stored_u16(stored, kExpiryAt), today))) continue;
    copy.add(stored);
  }
  return copy.finish();
}

void close_file_index(Program& program) {
  // Only read here: its close has nothing to lose.
  (void)program.dos.close(Handle(program.files.file_index));
  program.files.file_index = store::kClosed;
  // Another file will stand under the name: IOMF must begin it afresh.
  program.indexes.iomf.rnbr = 0;
  program.indexes.iomf.upos = program.indexes.iomf.lastrpos = 0;
  program.indexes.iomf.forget_position();
}

// --- summary -------------------------------------------------------------------

// One line of counts; 64-bit, so that no index is too large to sum.
struct Tally {
  int64_t files = 0;
  int64_t bytes = 0;
  void add(int64_t size) {
    ++files;
    bytes += size;
  }
};

struct Summary {
  Tally deleted, expired, active, total;
  int64_t compressed = 0;
};

Summary read_summary(Program& program) {
  Summary sums;
  const uint16_t today = today_dos_date(program.dos);
  store::FILEINDX record;
  int32_t number = 0;
  for (char mode = 'F'; store::IOMF(program, mode, number, record) == 0; mode = 'G') {
    sums.total.add(record.fsize);
    sums.compressed += record.csize;
    if (record.recflag == 'D')
      sums.deleted.add(record.fsize);
    else if (expired(record.expdt, today))
      sums.expired.add(record.fsize);
    else
      sums.active.add(record.fsize);
  }
  return sums;
}

void show_tally(kit::Kit& kit, int row, const Tally& tally) {
  kit.w_print_at(row, 15, kit.colours().highlight, "   %5lld      %s", static_cast<long long>(tally.files),
                 format_number(tally.bytes).c_str());
}

int show_summary(Program& program, const Summary& sums) {
  kit::Kit& kit = program.kit;
  (void)kit.w_open_box(5, 10, 20, 65, "", kit::kStylePopup);  // the box is the selected window
  const uint8_t normal = kit.colours().normal, highlight = kit.colours().highlight;
  kit.w_print_center(1, highlight, "Archive statistics");
  kit.w_print_center(2, highlight, std::string(18, '\xC4'));
  kit.w_put_string(4, 18, normal, "Files      Characters");
  const std::pair<int, const char*> labels[] = {
      {5, "Deleted:"}, {6, "Expired:"}, {7, "Active:"}, {9, "Total:"}};
  for (const auto& [row, label] : labels) kit.w_put_string(row, 5, normal, label);
  show_tally(kit, 5, sums.deleted);
  show_tally(kit, 6, sums.expired);
  show_tally(kit, 7, sums.active);
  show_tally(kit, 9, sums.total);
  kit.w_put_string(10, 5, normal, "Compressed:");
  kit.w_print_at(10, 29, highlight, "%s", format_number(sums.compressed).c_str());
  kit.w_put_string(12, 5, normal, "Average compression:");
  kit.w_print_at(12, 29, highlight, "%d%%", average_compression(sums.compressed, sums.total.bytes));
  kit.w_put_string(13, 5, normal, "Total volumes used:");
  kit.w_print_at(13, 29, highlight, "%d", int{program.options.volumes});
  kit.w_print_center(15, highlight, "< Press any key to continue >");
  const int key = kit.w_get_key();
  kit.w_close_box();
  return key;
}

}  // namespace

int delete_index_records(Program& program) {
  restore::Selection& s = program.restore.selection;
  s.drive = "*";
  s.path = "*";
  s.pattern = "*.*";
  s.before_text.clear();
  s.after_text.clear();
  program.frame.help_context = kHelpDelete;
  draw_background(program);
  set_title_line(program, "Delete files from archives");
  if (!ask_delete_selection(program)) return 0;
  // Typed paths are taken as they are: never as a prefix left over from a
  // restore form.
  s.subdirectories = false;
  program.restore.work.records = 0;
  if (store::choose_group(program, store::kRestoreGroups) == -1) return -1;
  draw_background(program);
  set_title_line(program, "Delete records from archive index");
  if (int found = select_for_deletion(program); found != 0) {
    store::free_group_array(program);
    return found;
  }
  if (!browse_for_deletion(program)) {
    restore::free_position_index(program);
    program.restore.work.records = 0;
    return 0;
  }
  store::free_group_array(program);
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Now deleting selected records"});
  mark_tagged_records(program);
  restore::free_position_index(program);
  kit.w_status_close(status);
  play_tune(program, 1);
  return kit.w_message(kit::kCentre, kit::kCentre, {"  Deletion process completed   "});
}

int pack_file_index(Program& program) {
  enum { kYes = 1, kExpiredFiles = 3 };
  kit::Kit& kit = program.kit;
  program.frame.help_context = kHelpPack;
  draw_background(program);
  set_screen_title(program, "Pack Index");
  const int answer =
      kit.w_choice(kit::kCentre, kit::kCentre, {"Are you sure you want to pack the archive index file?"},
                   {"Yes", "No", "Expired files"}, kYes);
  if (answer != kYes && answer != kExpiredFiles) return 0;
  const int status =
      kit.w_status(kit::kCentre, kit::kCentre, {"Now removing deleted records from archive index... "});
  const std::string temp = program.files.directory + "VELM.TMP";
  const std::string index = store::index_file_path(program, "xxxFILIX.DAT");
  Handle handle = 0;
  if (program.dos.create(temp, 0, handle) != 0) {
    error_box(program, "File open error");
    exit_program(program);
  }
  const bool whole = write_packed_copy(program, handle, answer == kExpiredFiles);
  close_file_index(program);
  // A failure here was shown already and the menu's reopening meets it
  // again; the packed copy does not depend on the options record.
  (void)close_data_files(program);
  if (!whole) {
    // The index was never touched: only the broken copy goes.
    (void)program.dos.remove(temp);
    kit.w_status_close(status);
    error_box(program, "Error writing %s, archive index left unchanged", temp.c_str());
    return 8;
  }
  // One step: whoever looks finds the old index or the packed one.
  if (program.dos.replace(temp, index) != 0) {
    error_box(program, "Error renaming %s to %s %d", temp.c_str(), index.c_str(),
              int{program.dos.last_error()});
    exit_program(program);
  }
  kit.w_status_close(status);
  return kit.w_message(kit::kCentre, kit::kCentre, {"Index successfully packed"});
}

int clean_indexes(Program& program) {
  program.frame.help_context = kHelpClean;
  draw_background(program);
  set_screen_title(program, "Refresh Indexes");
  const int answer =
      program.kit.w_choice(kit::kCentre, kit::kCentre,
                           {"Refreshing the indexes will erase all information about archived files.", " ",
                            "             Are you sure you want to refresh the indexes?"},
                           {"Yes", "No"}, 1);
  if (answer != 1) return -1;
  log_write(program, kLogEntry, "INDEX:CLEAN");
  store::AOPTREC& options = program.options;
  options.volumes = 0;
  options.lastdisk = 0;
  options.freevol = 'N';
  options.lastleft = 0;
  // A failure was shown; the menu's reopening meets it again.
  (void)close_data_files(program);
  for (const char* name : {"xxxFILIX.DAT", "xxxGRPIX.DAT", "xxxVOLIX.DAT"}) {
    // One that is not there is already as a clean leaves it.
    (void)program.dos.remove(store::index_file_path(program, name));
  }
  program.kit.w_message(kit::kCentre, kit::kCentre, {"Indexes successfully refreshed"});
  return 1;
}

int summary_statistics(Program& program) {
  kit::Kit& kit = program.kit;
  draw_background(program);
  set_screen_title(program, "Summary of archived files");
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Now reading file index for matching files"});
  const Summary sums = read_summary(program);
  kit.w_status_close(status);
  return show_summary(program, sums);
}

int average_compression(int64_t compressed_bytes, int64_t total_bytes) {
  const float ratio = total_bytes == 0 ? 0.0f : float(double(compressed_bytes) / double(total_bytes));
  const float exact = 100.0f - 100.0f * ratio;
  const double figure = std::clamp(std::trunc(double(exact)), -32768.0, 32767.0);
  const int truncated = int(int16_t(figure));
  return truncated < 0 ? 100 - truncated : truncated;
}

}  // namespace velm::maintain
