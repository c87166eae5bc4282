// helpc OUTPUT PANEL.txt...: builds the help file from its panel texts.
#include <fstream>
#include <iostream>
#include <iterator>

#include "help_compiler.hpp"

// Sources are all read into memory before compiling, since links are checked across the whole set.
// Returns 2 for too few arguments, 1 for an unreadable source or reported problems.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: helpc OUTPUT PANEL.txt...\n";
    return 2;
  }
  std::vector<velm::helpc::Source> sources;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << argv[i] << ": cannot be read\n";
      return 1;
    }
    sources.push_back({argv[i], {std::istreambuf_iterator<char>(in), {}}});
  }
  std::vector<velm::helpc::Problem> problems;
  const std::string file = velm::helpc::compile(sources, problems);
  for (const auto& problem : problems) std::cerr << problem.text() << "\n";
  // Leaving before the output is opened keeps an existing help file from being truncated.
  if (!problems.empty()) return 1;
  // Binary mode stops newline translation from altering the imploded bytes.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << file;
  return out.good() ? 0 : 1;
}
