// The thermometer and the volume gauge of the transfer screens.

#include <gtest/gtest.h>

#include "frame/progress.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramFixture;

// The tests read the drawn cells back: 219 is a filled cell and 176 an unfilled one. The
// thermometer is 19 cells tall, rows 2 to 20 of column 10, and fills upwards from row 20.
struct Progress : ::testing::Test, ProgramFixture {
  int cells_in_row(int row, int from, int count, uint8_t ch) const {
    int n = 0;
    for (int c = from; c < from + count; ++c) n += kit.screen().at(row, c).ch == ch;
    return n;
  }
  int thermometer_filled() const {
    int n = 0;
    for (int row = 2; row <= 20; ++row) n += kit.screen().at(row, 10).ch == 219;
    return n;
  }
  std::string text(int row, int column, int count) const {
    return kit.screen().row_text(row).substr(column, count);
  }
};

TEST_F(Progress, ThermometerFillsFromTheBottomAndStopsAtTheTop) {
  advance_thermometer(program, 1900, 0);
  EXPECT_EQ(thermometer_filled(), 0);
  EXPECT_EQ(text(23, 24, 3), " 0%");
  // 450 of 1900 is 23.7 %, shown rounded, while the column drops its fraction: 450 * 19 / 1900 =
  // 4.5 fills rows 17 to 20.
  advance_thermometer(program, 1900, 450);  // 24 %: 4 cells
  EXPECT_EQ(thermometer_filled(), 4);
  EXPECT_EQ(kit.screen().at(20, 10).ch, 219);
  EXPECT_EQ(kit.screen().at(16, 10).ch, 176);
  EXPECT_EQ(text(23, 24, 3), "24%");
  EXPECT_EQ(kit.screen().at(17, 10).ch, 219);
  // The amount joins a running sum that is not capped, 450 + 5000 = 5450; just the cells and the
  // percentage stop at full.
  advance_thermometer(program, 1900, 5000);
  EXPECT_EQ(thermometer_filled(), 19);
  EXPECT_EQ(text(23, 24, 4), "100%");
  EXPECT_EQ(program.progress.thermometer_sum, 5450u);
  // A fresh start empties the column.
  advance_thermometer(program, 1900, 0);
  EXPECT_EQ(thermometer_filled(), 0);
  EXPECT_EQ(text(23, 24, 3), " 0%");
}

TEST_F(Progress, ThermometerMeasuresTotalsBeyondFourGigabytes) {
  const int64_t gib = int64_t(1) << 30;
  advance_thermometer(program, 6 * gib, 0);
  EXPECT_EQ(text(23, 24, 3), " 0%");
  // Half of 19 cells is 9.5, drawn as 9.
  advance_thermometer(program, 6 * gib, 3 * gib);
  EXPECT_EQ(thermometer_filled(), 9);
  EXPECT_EQ(text(23, 24, 3), "50%");
  advance_thermometer(program, 6 * gib, 2 * gib);
  EXPECT_EQ(program.progress.thermometer_sum, uint64_t(5 * gib));
  EXPECT_EQ(text(23, 24, 3), "83%");
}

TEST_F(Progress, UnitsGaugeShowsTheFractionAndBlanksTheFigures) {
  kit.w_print_at(22, 63, 7, "%s", "XXXXXXXXXXXX");
  // 5 of 10 units is 15.5 of 31 cells, drawn as 15 filled and 16 unfilled. The X's printed
  // beforehand prove that the figures are wiped, not merely left undrawn.
  show_volume_gauge(program, 'C', 0, 10, 5);
  EXPECT_EQ(cells_in_row(19, 47, 31, 219), 15);
  EXPECT_EQ(cells_in_row(19, 47, 31, 176), 16);
  EXPECT_EQ(text(22, 63, 11), std::string(11, ' '));
}

TEST_F(Progress, GaugeMeasuresTheDriveOncePerVolume) {
  program.frame.archiving_active = true;
  program.media.current_volume = 1;
  program.media.ARCSPACE = 1000;
  show_volume_gauge(program, 'C', 1000, 0, 0);
  EXPECT_EQ(text(21, 63, 10), "19,998,720");  // whole clusters
  EXPECT_EQ(text(18, 58, 8), "Volume 1");
  // Measuring now would find nothing: the figures come from memory.
  dos.inject_fault({'C', platform::Op::free_space, platform::kCritGeneralFailure, -1});
  // Row 22 is the remembered total less the given space, and the bar shows its share: 14,998,720 /
  // 19,998,720 * 31 = 23.2, so 23 cells.
  show_volume_gauge(program, 'C', 5'000'000, 0, 0);
  EXPECT_EQ(text(21, 63, 10), "19,998,720");
  EXPECT_EQ(text(22, 63, 10), "14,998,720");
  EXPECT_EQ(text(23, 63, 9), "5,000,000");
  EXPECT_EQ(cells_in_row(19, 47, 31, 219), 23);
  program.media.current_volume = 2;
  show_volume_gauge(program, 'C', 5'000'000, 0, 0);
  // A new volume number forces a new measurement, and with the fault still active it cannot yield
  // the old total.
  EXPECT_NE(text(21, 63, 10), "19,998,720");
  dos.clear_faults();
}

}  // namespace
}  // namespace velm
