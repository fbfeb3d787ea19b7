/*
 * Hands run the arguments after the program name and the embedded interface files; its result is
 * the exit status.
 */
#include <string_view>
#include <vector>

#include "app/program.hpp"
#include "host/assets.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return brivel::app::run(args, brivel::assets::embedded_files());
}
