// The demo Pronote instance: an HTTP server on the loopback interface that speaks the server side
// of Pronote's numbered, compressed and encrypted function-call protocol. It is the demonstration
// account's school and the peer of every integration test, so it is strict: a request numbered,
// keyed or framed wrongly is refused the way a real instance refuses it.
//
// The instance itself handles the pages, the framing, the instance parameters, the sign-in
// (identification, challenge, session key, double authentication, login tokens) and the presence
// requests. Every other function call is looked up by name in the HandlerRegistry, which the sample
// school fills (register_school_handlers).
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brivel::demo {

class School;  // the deterministic sample school, src/demo/school.hpp

// Version the instance announces on its pages: year, release, build.
using Version = std::array<int, 3>;
// A current instance (property names "no", "id", "dataSec", "data", "Signature").
inline constexpr Version kCurrentVersion{2025, 2, 4};
// An older instance (property names "numeroOrdre", "nom", "donneesSec", "donnees", "_Signature_").
inline constexpr Version kOlderVersion{2024, 2, 6};

// How an instance frames its payloads.
struct Variant {
  Version version = kCurrentVersion;
  bool compression = true;
  bool encryption = true;
};

struct InstanceOptions {
  // 0 picks a free port.
  int port = 0;
  // Variant of the main instance under "/pronote/". The other variants are always served too,
  // each under its own prefix (see variant_mounts()).
  Variant variant;
  // Key that login tokens are derived from (HMAC). Tokens issued with one secret stay valid across
  // restarts with the same secret; empty draws a random secret for this run only.
  std::string token_secret;
  // Where the instance reads the time that ENT tickets age by; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// What the teacher page of a mount answers instead of a working page: the texts of a real
// instance that cannot open a session (they carry the version mark but no start object).
enum class PageFault {
  None,
  SuspendedIp,  // "Votre adresse IP est provisoirement suspendue"
  Closed,       // "Le site n'est pas disponible"
  Busy,         // "Le site est momentanément indisponible"
};

// An instance mounted under a path prefix of the server: "/pronote" is the main one.
struct VariantMount {
  std::string prefix;  // such as "/ancien/pronote"
  Variant variant;
  bool ent = false;  // teachers of this establishment sign in through the demo ENT portal
  PageFault page_fault = PageFault::None;
  // With `ent`: through the portal's federated path (profile choice, identity provider, relay)
  // instead of its plain login form.
  bool federated = false;
};
std::vector<VariantMount> variant_mounts(const Variant& main);

// Constants a client needs to talk to this instance instead of a real one.
struct ServiceConstants {
  std::string rsa_modulus;    // hexadecimal, upper case, 256 digits (1024-bit key)
  std::string rsa_exponent;   // hexadecimal ("010001")
  std::string mobile_app_id;  // identifier sent to infoMobileApp.json (36-character GUID)
  std::string bydlg;          // GUID of the sign-in page query (36 characters)
};

// A handler throws ServerError to answer with an error signature carrying this text.
class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Server-side state of one Pronote session (one page load).
struct ServerSession {
  int id = 0;
  int account_kind = 8;
  // Order number of the last answer (even); the next request must carry order + 1.
  int order = 0;
  // Session key bytes once authenticated, else empty.
  std::string aes_key;
  // The client's IV bytes, learnt from the instance-parameters request.
  std::string aes_iv;
  // User name of the demo account that signed in (or is signing in).
  std::string account;
  bool authenticated = false;
  Variant variant;
  // The sample school, or null when the instance runs without one.
  School* school = nullptr;
  // Signature block ("Signature" / "_Signature_") of the request being handled.
  nlohmann::json signature = nlohmann::json::object();
  // Free per-session memory for handlers (for example, what a page has shown this session).
  nlohmann::json state = nlohmann::json::object();
};

// data = the request's data member ("data" or "donnees"); returns the answer's data member.
// Handlers run one at a time (the instance serialises requests), so the school needs no lock.
using Handler = std::function<nlohmann::json(ServerSession&, const nlohmann::json& data)>;

// A document served under "FichiersExternes/": media type and bytes.
struct ExternalFile {
  std::string content_type;
  std::string body;
};
// Looks a file up by the identifier its link carries and the name at the end of the link; none
// when the session has no such file.
using FileHandler = std::function<std::optional<ExternalFile>(
    const ServerSession&, const std::string& file_id, const std::string& name)>;

// The link a handler hands out for a file of this session, relative to the instance address:
// "FichiersExternes/<key>/<name>?Session=<id>", where the key is {N: file_id, Actif: true}
// encrypted with the session's key and IV, as the client builds the links of attachments. Only
// the same signed-in session can open it.
std::string external_file_link(const ServerSession& session, const std::string& file_id,
                               const std::string& name);

class HandlerRegistry {
 public:
  void add(const std::string& function_name, Handler handler) {
    handlers_[function_name] = std::move(handler);
  }
  const Handler* find(const std::string& function_name) const {
    auto it = handlers_.find(function_name);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  void set_files(FileHandler files) { files_ = std::move(files); }
  const FileHandler& files() const { return files_; }

 private:
  std::map<std::string, Handler> handlers_;
  FileHandler files_;
};

// Two functions of the sign-in carry school data, so the school may register them; the instance
// calls them and adds the protocol members itself:
//  - "FonctionParametres": return an object with `General` (calendar, periods, ...); the instance
//    adds `identifiantNav` and has already read the client's IV.
//  - "ParametresUtilisateur": return the whole answer data (`ressource`, `autorisations`, ...).
// Without them the instance answers a minimal calendar and teacher.

class DemoInstance {
 public:
  explicit DemoInstance(InstanceOptions options = {}, std::shared_ptr<School> school = nullptr);
  ~DemoInstance();
  DemoInstance(const DemoInstance&) = delete;
  DemoInstance& operator=(const DemoInstance&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own; throws std::runtime_error when the port
  // cannot be bound.
  void start();
  void stop();
  int port() const;
  // "http://127.0.0.1:<port>/pronote" (no trailing slash): the main instance's base address.
  std::string url() const;
  // Base address of a mounted variant, such as url_of("/ancien/pronote").
  std::string url_of(const std::string& prefix) const;

  // Register handlers before start().
  HandlerRegistry& handlers();
  School* school();
  const ServiceConstants& constants() const;
  // Password sign-ins the demo ENT's identity provider has accepted (its portal session spares
  // the teacher the next ones).
  std::size_t ent_password_sign_ins();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Provided with the sample school (src/demo/school*.cpp, src/demo/handlers_*.cpp).
std::shared_ptr<School> make_sample_school();
void register_school_handlers(HandlerRegistry& registry, School& school);

// An instance holding the sample school with every teacher operation registered (not started).
std::unique_ptr<DemoInstance> make_demo_instance(InstanceOptions options = {});

}  // namespace brivel::demo
