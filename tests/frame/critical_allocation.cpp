// The critical-error handler takes nothing from the heap while it runs. A
// program of its own, because it counts every operator new of the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

#include "frame/critical.hpp"
#include "kit/keys.hpp"
#include "support/program_fixture.hpp"

namespace {

// Raised only around the code being measured, so that what the test framework and the fixture
// allocate elsewhere stays out of the count.
bool counting = false;
long allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  // malloc may answer a request for no bytes with null, which would be taken here for a full heap,
  // so such a request asks for one byte.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace velm {
namespace {

using testing::ProgramFixture;
namespace fs = std::filesystem;

// The handler wrapped so that only the time inside it is counted.
struct CountedProgram : ProgramFixture {
  CriticalErrorHandler handler{program};
  long allocated = 0;
  int calls = 0;

  CountedProgram() {
    // The count starts from 0 at each entry and is added to the total on leaving, so several calls
    // in one case would show their sum.
    dos.set_critical_handler([this](const platform::CriticalError& error) {
      allocations = 0;
      counting = true;
      const platform::CriticalAnswer answer = handler(error);
      counting = false;
      allocated += allocations;
      ++calls;
      return answer;
    });
    // The abort text is printed from inside the handler, so a sink that stored it could allocate
    // and be counted; this one drops it.
    program.frame.console = [](std::string_view) {};
  }
  void protect_a() {
    fs::create_directories(temp.path() / "protected");
    dos.drives().set('A', {.kind = platform::DriveKind::removable,
                           .root = temp.path() / "protected",
                           .write_protected = true});
  }
  void write_to(const char* path) {
    platform::Handle handle = 0;
    if (dos.open(path, platform::Access::write, handle) != 0 &&
        dos.create(path, 0, handle) != 0)
      return;
    uint32_t done = 0;
    (void)dos.write(handle, "data", 4, done);
    (void)dos.close(handle);
  }
};

// Shows that the replaced operator new is in use: otherwise a count of 0 in the next test could
// mean that nothing was counted.
TEST(CriticalAllocation, TheCountSeesAnAllocation) {
  counting = true;
  allocations = 0;
  auto block = std::make_unique<int>(1);
  counting = false;
  EXPECT_EQ(allocations, 1);
}

TEST(CriticalAllocation, NothingIsAllocatedBetweenEnteringAndLeavingTheHandler) {
  struct Case {
    const char* name;
    std::function<void(CountedProgram&)> prepare;
    const char* path;
  };
  const Case cases[] = {
      {"fail on a write-protected diskette", [](CountedProgram& p) {
         p.protect_a();
         p.keys.type("F");
       },
       "A:\\X.DAT"},
      {"retry after a write fault",
       [](CountedProgram& p) {
         p.dos.inject_fault({'C', platform::Op::write, platform::kCritWriteFault, 1});
         p.keys.type("R");
       },
       "C:\\X.DAT"},
      {"while archiving, hot keys resting, keys ignored",
       [](CountedProgram& p) {
         p.protect_a();
         p.program.frame.archiving_active = true;
         p.kit.w_hot_key(kit::kKeyF1, [] {});
         p.kit.w_hot_key(kit::kKeyF3, [] {});
         // This P comes before the error and must be dropped, since as an answer it would abort.
         // F1, F3, x and Esc then change nothing, and f ends the wait.
         p.keys.press({'P'});
         p.keys.type({kit::kKeyF1, kit::kKeyF3, 'x', kit::kKeyEsc, 'f'});
       },
       "A:\\X.DAT"},
      {"abort on a printer that cannot print",
       [](CountedProgram& p) {
         p.dos.drives().printer.file = (p.temp.path() / "no such directory" / "printer").string();
         p.keys.type("P");
       },
       "PRN"},
  };
  for (const Case& c : cases) {
    CountedProgram p;
    c.prepare(p);
    // The abort case leaves write_to by ProgramEnd, after the handler has returned and its count
    // was added.
    try {
      p.write_to(c.path);
    } catch (const ProgramEnd&) {
    }
    // Without a call to the handler, the zero below would prove nothing.
    EXPECT_EQ(p.calls, 1) << c.name;
    EXPECT_EQ(p.allocated, 0) << c.name;
  }
}

}  // namespace
}  // namespace velm
