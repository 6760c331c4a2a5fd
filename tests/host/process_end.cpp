// Ends the test process the way the host ends itself (std::_Exit), once every result is written.
// The in-process servers and reader threads run until the process ends; destroying the static
// test hosts under them at exit would pull their sockets away while they still wait on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class EndWithoutStaticDestructors : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(unit.Passed() ? 0 : 1);
  }
};

const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithoutStaticDestructors);
  return true;
}();

}  // namespace
