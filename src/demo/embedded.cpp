/*
 * Builds demo instances on the sample school and runs them either in the foreground until a signal
 * arrives, or as a single background instance shared by the whole process. Both ways go through
 * the same factory, which registers the school's handlers before the caller starts the server. The
 * other functions help a client find a running instance and match its constants.
 */
#include "demo/embedded.hpp"

#include <httplib.h>
#include <signal.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

#include "demo/instance.hpp"
#include "demo/server_keys.hpp"

namespace brivel::demo {

// The school pointer is copied into the instance, not moved, because the next call still
// dereferences it. The instance is returned unstarted.
std::unique_ptr<DemoInstance> make_demo_instance(InstanceOptions options) {
  std::shared_ptr<School> school = make_sample_school();
  auto instance = std::make_unique<DemoInstance>(std::move(options), school);
  register_school_handlers(instance->handlers(), *school);
  return instance;
}

// Returns 0 after a stop by signal and 1 when setup or start throws.
int run_demo_instance_cli(int port, const std::filesystem::path& token_secret_file) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server threads start, so only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    InstanceOptions options;
    options.port = port;
    // Without a path, the options keep their default token secret.
    if (!token_secret_file.empty()) {
      options.token_secret = load_or_create_token_secret(token_secret_file);
    }
    auto instance = make_demo_instance(options);
    instance->start();
    std::printf("%s/\n", instance->url().c_str());
    // Piped output is buffered, so without the flush a reader would not see the URL while sigwait
    // blocks.
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    instance->stop();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "brivel: demo instance: %s\n", error.what());
    return 1;
  }
}

// The lock is held during startup, so concurrent callers wait for the outcome. Once an instance
// runs, later calls return true and ignore their arguments.
bool ensure_embedded_demo(int port, const std::filesystem::path& token_secret_file) {
  static std::mutex mutex;
  static std::unique_ptr<DemoInstance> instance;
  std::lock_guard lock(mutex);
  if (instance) return true;
  InstanceOptions options;
  options.port = port;
  options.token_secret = load_or_create_token_secret(token_secret_file);
  auto created = make_demo_instance(options);
  try {
    created->start();
  } catch (const std::runtime_error&) {
    return false;
  }
  // Stored only after a successful start, so a failed one can be retried by the next call.
  instance = std::move(created);
  return true;
}

bool demo_answers_on(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(2);
  auto reply = client.Get("/pronote/infoMobileApp.json");
  if (!reply || reply->status != 200) return false;
  // With exceptions off, invalid JSON gives a discarded value, which is not an object, and the
  // answer is false.
  auto body = nlohmann::json::parse(reply->body, nullptr, false);
  return body.is_object() && body.contains("espaces");
}

void apply_demo_constants(pronote::ServiceConstants& constants) {
  constants.mobileAppId = kDemoMobileAppId;
  constants.loginDialogGuid = kDemoBydlg;
}

// Returns 0 for anything but the exact loopback prefix followed by a port: a tail of "8080/x"
// gives 8080, "8080x" gives 0.
int embedded_demo_port(const std::string& address) {
  const std::string prefix = "http://127.0.0.1:";
  if (address.rfind(prefix, 0) != 0) return 0;
  int port = 0;
  std::size_t i = prefix.size();
  for (; i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])); ++i) {
    port = port * 10 + (address[i] - '0');
    // Checked at each digit, so a long run of digits cannot overflow the int.
    if (port > 65535) return 0;
  }
  if (i == prefix.size() || (i < address.size() && address[i] != '/')) return 0;
  return port;
}

}  // namespace brivel::demo
