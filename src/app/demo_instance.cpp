#include <iostream>

#include "app/program.hpp"

namespace brivel::app {

int run_demo_instance(const Options& options) {
  std::cerr << "brivel: the demo instance is not part of this build yet\n";
  return 1;
}

}  // namespace brivel::app
