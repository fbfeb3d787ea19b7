// The HTTP side of the demo instance: a bounded loopback server with cpp-httplib's routing on
// 127.0.0.1, one thread of its own, routes that hand each request to DemoCore.
#include "demo/instance.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "demo/core.hpp"
#include "loopback/bounded_server.hpp"

namespace brivel::demo {

namespace {

// Shared by the binding and by origin(), so the addresses handed out name the host that is
// listened on.
constexpr const char* kHost = "127.0.0.1";
// "/pronote" or a variant prefix such as "/ancien/pronote", then what follows.
constexpr const char* kMount = R"(((?:/[a-z-]+)?/pronote))";

// httplib::Params can hold the same name several times; emplace() does not replace a value already
// stored.
QueryParams first_values(const httplib::Params& params) {
  QueryParams out;
  for (const auto& [name, value] : params) out.emplace(name, value);
  return out;
}

// Location and Set-Cookie are sent only when the reply fills them in. Every answer is marked
// no-store, since pages and files depend on the session.
void send(httplib::Response& res, const HttpReply& reply) {
  res.status = reply.status;
  if (!reply.location.empty()) res.set_header("Location", reply.location);
  if (!reply.set_cookie.empty()) res.set_header("Set-Cookie", reply.set_cookie);
  res.set_header("Cache-Control", "no-store");
  res.set_content(reply.body, reply.content_type.c_str());
}

// The fields of a posted form.
QueryParams form_of(const httplib::Request& req) {
  // A copy, so the request keeps its own parameters. The body is parsed as a query text whatever
  // content type was declared.
  httplib::Params form = req.params;
  if (!req.body.empty()) httplib::detail::parse_query_text(req.body, form);
  return first_values(form);
}

}  // namespace

struct DemoInstance::Impl {
  // Members are initialised in the order they are declared, so port is copied from options before
  // options is moved into core.
  explicit Impl(InstanceOptions options, std::shared_ptr<School> school)
      : port(options.port), core(std::move(options), std::move(school)) {}

  // Built anew on each call because the port may still be 0 when the routes are registered:
  // handlers call this during a request, when the real port is known.
  std::string origin() const { return "http://" + std::string(kHost) + ":" + std::to_string(port); }

  // A mount from the first match group; unknown prefixes answer 404.
  const VariantMount* mount_of(const httplib::Request& req, httplib::Response& res) {
    const VariantMount* mount = core.find_mount(req.matches[1].str());
    if (mount == nullptr)
      send(res, HttpReply{404, "text/html; charset=utf-8", unavailable_page_html(), {}});
    // Null means that the 404 has already been written, so a caller must return without touching
    // the response.
    return mount;
  }

  // kMount holds one capturing group, so matches[1] is the mount's prefix and each route's own
  // groups start at 2. Adding a group to kMount would shift them all. The lambdas capture this, so
  // the Impl must outlive the server's thread.
  void routes() {
    const std::string mount = kMount;
    // Matches the mount with or without its final slash and redirects to the teacher page of the
    // same mount, as from "/ancien/pronote" to "/ancien/pronote/professeur.html".
    server.Get(mount + R"(/?)", [this](const httplib::Request& req, httplib::Response& res) {
      if (mount_of(req, res) == nullptr) return;
      HttpReply reply{302, "text/html; charset=utf-8", "", {}};
      reply.location = origin() + req.matches[1].str() + "/professeur.html";
      send(res, reply);
    });
    // Only lower-case page names match, with an optional "mobile." in front, and the core receives
    // the name with its extension.
    server.Get(mount + R"(/((?:mobile\.)?[a-z]+\.html))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const VariantMount* m = mount_of(req, res);
                 if (m == nullptr) return;
                 send(res, core.teacher_page(*m, req.matches[2].str(), first_values(req.params),
                                             req.get_header_value("Cookie"), origin()));
               });
    server.Get(mount + R"(/infoMobileApp\.json)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const VariantMount* m = mount_of(req, res);
                 if (m == nullptr) return;
                 send(res, core.info_mobile_app(*m, origin()));
               });
    // The three path segments go to the core as text, in the order of the address, and the body
    // unparsed: reading and checking them is the core's work.
    server.Post(mount + R"(/appelfonction/([^/]+)/([^/]+)/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                  const VariantMount* m = mount_of(req, res);
                  if (m == nullptr) return;
                  send(res, core.function_call(*m, req.matches[2].str(), req.matches[3].str(),
                                               req.matches[4].str(), req.body));
                });
    // Attachments and generated documents: the link names its session, the key its file.
    server.Get(mount + R"(/FichiersExternes/([0-9a-f]+)/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const VariantMount* m = mount_of(req, res);
                 if (m == nullptr) return;
                 send(res, core.external_file(*m, req.matches[2].str(), req.matches[3].str(),
                                              first_values(req.params)));
               });
    // The portal's routes lie outside any mount, so they skip mount_of() and have no prefix to
    // pass on. Those that need absolute addresses get origin().
    server.Get("/ent/cas/login", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, core.ent_login_form(first_values(req.params)));
    });
    server.Post("/ent/cas/login", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, core.ent_login_submit(form_of(req), origin()));
    });
    server.Get("/ent/portail", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, core.ent_choice(first_values(req.params), req.get_header_value("Cookie"),
                                origin()));
    });
    server.Post("/ent/idp/login", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, core.ent_idp_login(form_of(req)));
    });
    server.Post("/ent/idp/login/valider",
                [this](const httplib::Request& req, httplib::Response& res) {
                  send(res, core.ent_idp_submit(form_of(req), origin()));
                });
    server.Post("/ent/idp/acs", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, core.ent_assertion(form_of(req), origin()));
    });
  }

  // The port asked for, then the one bound: start() replaces 0 with the port it was given.
  int port;
  DemoCore core;
  loopback::BoundedServer server;
  std::thread thread;
  // A plain bool with no lock, so start() and stop() must not be called at the same time from
  // different threads.
  bool started = false;
};

DemoInstance::DemoInstance(InstanceOptions options, std::shared_ptr<School> school)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(school))) {}

// The thread uses impl_, so it has to be joined before impl_ is destroyed; destroying a
// std::thread that is still joinable would also end the program.
DemoInstance::~DemoInstance() {
  stop();
}

void DemoInstance::start() {
  // A second start() while running does nothing.
  if (impl_->started) return;
  // Registered before the server listens, so no request can arrive ahead of its route.
  impl_->routes();
  if (impl_->port == 0) {
    // Returns the port chosen by the system, or a negative number on failure. Storing it makes
    // port(), url() and the redirects use the real one.
    impl_->port = impl_->server.bind_to_any_port(kHost);
    if (impl_->port < 0) throw std::runtime_error("Demo instance: no free loopback port");
  } else if (!impl_->server.bind_to_port(kHost, impl_->port)) {
    throw std::runtime_error("Demo instance: cannot listen on " + std::string(kHost) + ":" +
                             std::to_string(impl_->port));
  }
  // Shared with the thread rather than a local variable, because the thread sets it when listening
  // ends, normally long after start() has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl_->thread = std::thread([this, ended] {
    // Blocks until the server stops. If it fails at once, the flag set after it is what releases
    // the waiting loop below.
    impl_->server.listen_after_bind();
    *ended = true;
  });
  // httplib's stop() does nothing until the accept loop runs: wait for it, so that a stop()
  // right after start() cannot leave the server serving forever.
  while (!impl_->server.is_running() && !*ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->started = true;
}

// The server is told to stop before the join, which would otherwise wait forever for the accept
// loop. The port is kept, so url() gives the same address afterwards.
void DemoInstance::stop() {
  if (!impl_->started) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->started = false;
}

// Still 0 before start() when a free port was asked for, and then url() is of no use yet either.
int DemoInstance::port() const {
  return impl_->port;
}

std::string DemoInstance::url() const {
  return url_of("/pronote");
}

// The prefix is appended as it is, so it must begin with a slash; whether such a mount exists is
// not checked.
std::string DemoInstance::url_of(const std::string& prefix) const {
  return impl_->origin() + prefix;
}

HandlerRegistry& DemoInstance::handlers() {
  return impl_->core.registry();
}

School* DemoInstance::school() {
  return impl_->core.school();
}

const ServiceConstants& DemoInstance::constants() const {
  return impl_->core.constants();
}

std::size_t DemoInstance::ent_password_sign_ins() {
  return impl_->core.ent_password_sign_ins();
}

}  // namespace brivel::demo
