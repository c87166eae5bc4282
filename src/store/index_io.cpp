#include "store/index_io.hpp"

#include "frame/program.hpp"

namespace velm::store {

namespace {

platform::Handle as_handle(int handle) { return static_cast<platform::Handle>(handle); }

}  // namespace

std::string index_file_path(const Program& program, const char* file_template) {
  std::string name = file_template;
  name.replace(0, 3, program.frame.id, 3);
  return program.files.directory + name;
}

uint16_t seek_to(Program& program, int handle, int32_t position) {
  uint32_t at = 0;
  return program.dos.seek(as_handle(handle), position, platform::Whence::set, at);
}

uint16_t seek_end(Program& program, int handle, int32_t& position) {
  uint32_t at = 0;
  uint16_t error = program.dos.seek(as_handle(handle), 0, platform::Whence::end, at);
  position = static_cast<int32_t>(at);
  return error;
}

uint16_t tell(Program& program, int handle, int32_t& position) {
  uint32_t at = 0;
  uint16_t error = program.dos.seek(as_handle(handle), 0, platform::Whence::current, at);
  position = static_cast<int32_t>(at);
  return error;
}

uint16_t write_bytes(Program& program, int handle, const uint8_t* bytes, uint32_t count,
                     uint32_t& written) {
  written = 0;
  return program.dos.write(as_handle(handle), bytes, count, written);
}

int read_index_record(Program& program, int handle, uint8_t* out, const RecordReader& reader) {
  uint32_t got = 0;
  if (uint16_t error = program.dos.read(as_handle(handle), out, 2, got))
    end_with_index_failure(program, message_text(reader.length_error, error), reader.explain);
  if (got == 0) return -1;
  if (got == 1) end_with_index_failure(program, message_text(reader.incorrect, 2, 1));

  uint16_t length = stored_length(out);
  if (length < reader.min_length || length > reader.max_length) {
    // Outside input: never read more than the record buffer holds.
    int32_t after_word = 0;
    tell(program, handle, after_word);
    end_with_index_failure(
        program, message_text("Damaged %s %s: record length %u at offset %ld", reader.index_name,
                              index_file_path(program, reader.file_template).c_str(),
                              unsigned{length}, static_cast<long>(after_word) - 2));
  }

  if (uint16_t error = program.dos.read(as_handle(handle), out + 2, length, got))
    end_with_index_failure(program, message_text(reader.body_error, error), reader.explain);
  if (got < length)
    end_with_index_failure(program,
                           message_text(reader.incorrect, int{length}, static_cast<int>(got)));
  return 0;
}

}  // namespace velm::store
