// The tools the model may ask for, run on the desktop against the teacher's own Pronote session:
// the catalogue sent with every completion request, the progress text of each tool and the
// executor. Only the results of these tools ever leave the machine.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "access/data_service.hpp"
#include "access/session_registry.hpp"
#include "assistant/school_clock.hpp"

namespace brivel::assistant {

// The nine tools in the order the model receives them.
const nlohmann::json& toolCatalogue();

// "Consultation des notes..." and the like; "Traitement en cours..." for an unknown name.
std::string toolStatusText(const std::string& name);

// Asks the teacher whether a message may be sent; true only for an explicit yes.
using ConfirmSend =
    std::function<asio::awaitable<bool>(const std::string& subject, const std::string& content)>;

class ToolExecutor {
 public:
  ToolExecutor(access::SessionRegistry& registry, access::DataService& data, SchoolClock clock)
      : registry_(registry), data_(data), clock_(std::move(clock)) {}

  // The JSON text of the tool's result. A failure inside a tool is a result; only the absence of
  // an active Pronote session is thrown ("Pas de session Pronote active").
  asio::awaitable<std::string> executeTool(std::string name, nlohmann::json args,
                                           ConfirmSend confirm = {});

 private:
  asio::awaitable<nlohmann::json> run(const std::string& name, const nlohmann::json& args,
                                      const ConfirmSend& confirm);
  asio::awaitable<nlohmann::json> getTimetable(const nlohmann::json& args);
  asio::awaitable<nlohmann::json> getClasses();
  asio::awaitable<nlohmann::json> getGrades(const nlohmann::json& args);
  asio::awaitable<nlohmann::json> getBulletin(const nlohmann::json& args);
  asio::awaitable<nlohmann::json> getStudents(const nlohmann::json& args);
  asio::awaitable<nlohmann::json> listDiscussions(const nlohmann::json& args);
  asio::awaitable<nlohmann::json> readDiscussion(const nlohmann::json& args);
  asio::awaitable<nlohmann::json> sendMessage(const nlohmann::json& args,
                                              const ConfirmSend& confirm);
  asio::awaitable<nlohmann::json> getResources(const nlohmann::json& args);
  // The active discussion cache, listed when empty; `index` is the discussion the `subject`
  // argument names, if any.
  asio::awaitable<std::shared_ptr<pronote::DiscussionCache>> discussionsBySubject(
      pronote::SessionHandle& session, const nlohmann::json& args, bool requireWord,
      std::optional<std::size_t>& index);
  // The student a name designates (its lower-case full name) and their class, from the index
  // filled from every class's students.
  struct StudentMatch {
    std::string name;
    std::string className;
  };
  asio::awaitable<std::optional<StudentMatch>> classOfStudent(const std::string& student);

  access::SessionRegistry& registry_;
  access::DataService& data_;
  SchoolClock clock_;
};

// The discussion matching subject keywords: every word longer than two characters, lower-cased,
// appears in its subject, creator and recipient name. `requireWord`: a subject with no such word
// matches nothing (otherwise it matches the first discussion). Index into the list, or none.
std::optional<std::size_t> matchDiscussionBySubject(const std::vector<std::string>& haystacks,
                                                    const std::string& subject, bool requireWord);

}  // namespace brivel::assistant
