#include "app/program.hpp"
#include "demo/embedded.hpp"

namespace brivel::app {

int run_demo_instance(const Options& options, const host::Config& config) {
  // By default the port the demonstration account's address names, so the program finds it.
  int port = options.port ? *options.port : demo::embedded_demo_port(config.settings.demo_url);
  return demo::run_demo_instance_cli(port);
}

}  // namespace brivel::app
