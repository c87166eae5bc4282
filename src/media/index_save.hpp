#pragma once
// The index save: the options file and the three indexes written as four
// entries at the end of the last volume and recorded in its label.

namespace velm {
struct Program;
}

namespace velm::media {

// 0 when all four parts were saved and recorded, 8 otherwise (reported).
[[nodiscard]] int SAVI(Program& program);

}  // namespace velm::media
