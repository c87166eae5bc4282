#pragma once
// Looking after the indexes as a whole: marking file index records deleted
// by selection, packing the file index without its deleted (and, on
// request, expired) records, erasing all three indexes, and the summary of
// what the file index holds.

#include <cstdint>

namespace velm {
struct Program;
}

namespace velm::maintain {

// 0 when left with Esc; -1 when the group choice was cancelled or nothing
// was selected; otherwise the key that closed the completion message.
int delete_index_records(Program& program);

// 0 when the user declined; 8 when the packed copy could not be written
// (the index is left as it was); otherwise the key that closed the
// completion message. Every data file is closed afterwards.
int pack_file_index(Program& program);

// 1 when the indexes were erased (every data file is then closed), -1 when
// the user declined.
int clean_indexes(Program& program);

// The key that closed the summary box.
int summary_statistics(Program& program);

// The average compression figure of the summary: 100 for no bytes at all,
// above 100 when the compressed data is larger than the files.
int average_compression(int64_t compressed_bytes, int64_t total_bytes);

}  // namespace velm::maintain
