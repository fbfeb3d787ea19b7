// Questions end to end: the scripted assistant server in both dialects, the tools on a session of
// the demo instance, the events the interface receives and every way a question can fail.
#include "assistant_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

namespace brivel::assistant::testing {
namespace {

// The history starts empty; a test that needs earlier turns replaces it afterwards. The id comes
// back as requestId in the token and confirmation events.
json ask(const std::string& id, const std::string& question) {
  return {{"requestId", id}, {"question", question}, {"history", json::array()}};
}

std::string toolContent(const json& body, const std::string& name) {
  // The role is tested before the name because a user message carries no name, and operator[] on a
  // const json requires the key to exist.
  for (const auto& m : body["messages"])
    if (m["role"] == "tool" && m["name"] == name) return m["content"].get<std::string>();
  ADD_FAILURE() << "no tool message for " << name;
  return {};
}

// Three scripted steps: the model asks for the classes, then for the grades of one of them, then
// answers in text. Each check inspects the request that the step before it led to.
TEST_P(AssistantTest, ToolChainOnTheDemoSchoolComesBackAsRenderedMarkdown) {
  signInDemo();
  const std::string cls = realClassName();
  ASSERT_FALSE(cls.empty());
  const bool openai = dialect() == "openai";
  // Arguments as text first, then as an object; OpenAI-style servers send a null content.
  const std::string first =
      askTools(json::array({toolCall("c1", "get_classes", "{}")}), openai ? json() : json(""));
  // Taken from the very body the server sends, so the comparison in the second step also covers
  // the content field, which differs between the dialects.
  const json firstMessage = json::parse(first)["choices"][0]["message"];
  const std::string answer = "| Classe | Moyenne |\n|---|---|\n| " + cls + " | 12,5 |";

  // The checks capture locals by reference, so they must not outlive this test; the call below
  // returns only once the question has its result.
  fake.script({
      Step{.check =
               [&](const json& body, const httplib::Request& req) {
                 if (openai) {
                   EXPECT_EQ(req.path, "/v1/chat/completions");
                   EXPECT_EQ(req.get_header_value("Authorization"), "Bearer " + kKey);
                   EXPECT_EQ(body["model"], "modele-local");
                   EXPECT_FALSE(req.has_header("X-Api-Key"));
                 } else {
                   EXPECT_EQ(req.path, "/api/chat/completion");
                   EXPECT_EQ(req.get_header_value("X-Api-Key"), kKey);
                   EXPECT_FALSE(req.has_header("Authorization"));
                 }
                 EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
                 EXPECT_EQ(body["tool_choice"], "auto");
                 EXPECT_EQ(body["tools"], toolCatalogue());
                 // The system prompt and the question, the history being empty. A failed ASSERT
                 // here leaves only the lambda, which protects the indexing below it; the test
                 // itself goes on.
                 ASSERT_EQ(body["messages"].size(), 2u);
                 EXPECT_EQ(body["messages"][0]["role"], "system");
                 // The question is asked with two blanks on either side and must arrive without
                 // them.
                 EXPECT_EQ(body["messages"][1],
                           json({{"role", "user"}, {"content", "Quelles sont les notes ?"}}));
               },
           .body = first},
      Step{.check =
               [&](const json& body, const httplib::Request&) {
                 const json& m = body["messages"];
                 // The two messages of the first request, then the model's tool call and the
                 // tool's result.
                 ASSERT_EQ(m.size(), 4u);
                 EXPECT_EQ(m[2], firstMessage);  // sent back exactly as it came
                 EXPECT_EQ(m[3]["role"], "tool");
                 EXPECT_EQ(m[3]["tool_call_id"], "c1");
                 const json classes = json::parse(toolContent(body, "get_classes"));
                 std::vector<std::string> names;
                 for (const auto& c : classes["classes"]) names.push_back(c["name"]);
                 EXPECT_NE(std::find(names.begin(), names.end(), cls), names.end());
                 EXPECT_FALSE(classes["periods"].empty());
               },
           .body = askTools(json::array({toolCall("c2", "get_grades", {{"class", cls}})}))},
      Step{.check =
               [&](const json& body, const httplib::Request&) {
                 const json grades = json::parse(toolContent(body, "get_grades"));
                 // Either outcome passes, since the class may have no grades to give: the step
                 // only proves that the tool ran and that its result went back as JSON.
                 EXPECT_TRUE(grades.contains("assignments") || grades.value("error", false))
                     << grades.dump().substr(0, 300);
               },
           .chunks = [&] {
             // The cuts fall after bytes 10 and 30, whatever the JSON holds there, so the client
             // has to put the pieces together itself. The lambda is called on the spot, before the
             // script is handed over.
             const std::string whole = answerText(answer);
             return std::vector<std::string>{whole.substr(0, 10), whole.substr(10, 20),
                                             whole.substr(30)};
           }()},
  });

  json result = call("chat_complete", ask("q1", "  Quelles sont les notes ?  "));
  EXPECT_EQ(result["answer"], answer);
  EXPECT_NE(result["html"].get<std::string>().find("<td>" + cls + "</td>"), std::string::npos);
  // The arguments given as the text "{}" are reported as an empty object, in the same form as
  // those given as an object.
  EXPECT_EQ(result["calls"], json::array({{{"name", "get_classes"}, {"arguments", json::object()}},
                                          {{"name", "get_grades"}, {"arguments", {{"class", cls}}}}}));
  EXPECT_EQ(fake.requests().size(), 3u);

  std::vector<std::string> statuses;
  for (const auto& e : eventsNamed("chat-status")) statuses.push_back(e["text"]);
  // The thinking text appears once although three requests are made; after it comes one text for
  // each tool, in the order of the calls.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Réflexion en cours...", "Récupération des classes...",
                                                "Consultation des notes...", ""}));
  std::string pieces;
  const auto tokens = eventsNamed("chat-token");
  for (const auto& t : tokens) {
    EXPECT_EQ(t["requestId"], "q1");
    pieces += t["text"].get<std::string>();
  }
  // Joined in order, the pieces must give the raw Markdown exactly, so a piece lost, repeated or
  // swapped shows here.
  EXPECT_EQ(pieces, answer);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back()["html"], result["html"]);
}

TEST_P(AssistantTest, EachFailureGivesOneFrenchErrorAndKeepsTheTeacherSignedIn) {
  const json signedIn = signInDemo();
  // The message and status the error must carry. The status is the HTTP code of the answer, even
  // 200 for a body that is not JSON, and 0 when no complete answer came.
  struct Case {
    const char* what;
    Step step;
    std::string message;
    int status;
  };
  // An error text in a JSON body is passed on ("x"), while an HTML page gives only its code
  // ("Erreur 502"). The time-out row works only while the client's limit stays below its delay of
  // 2500 ms.
  std::vector<Case> cases = {
      {"refused key", Step{.status = 401, .body = R"({"error": "token invalide"})"},
       kRefusedKeyText, 401},
      {"server error", Step{.status = 500, .body = R"({"error": "x"})"}, "x", 500},
      {"gateway page", Step{.status = 502, .body = "<html><body>Bad Gateway</body></html>", .contentType = "text/html"},
       "Erreur 502", 502},
      {"not JSON", Step{.body = "bonjour"}, "Réponse invalide du service IA", 200},
      {"dropped connection", Step{.chunks = {R"({"choices": [)", "]}"}, .closeEarly = true},
       "Erreur de connexion au service IA", 0},
      {"time-out", Step{.body = answerText("trop tard"), .delay = std::chrono::milliseconds(2500)},
       "Le service IA n'a pas répondu à temps (délai de connexion dépassé)", 0},
      {"key echoed back", Step{.status = 500, .body = json{{"error", "Clé " + kKey + " refusée"}}.dump()},
       "Clé [clé masquée] refusée", 500},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.script({c.step});
    const json error = failure("chat_complete", ask(c.what, "Quelles sont mes classes ?"));
    EXPECT_EQ(error["name"], "ApiError");
    EXPECT_EQ(error["message"], c.message);
    EXPECT_EQ(error["status"], c.status);
    // All rows share one session, so a 401 from the assistant service must not be taken for the
    // end of the Pronote session.
    const json state = call("auth_state");
    EXPECT_TRUE(state["isAuthenticated"].get<bool>());
    EXPECT_EQ(state["activeProfileId"], signedIn["activeProfileId"]);
  }
  EXPECT_TRUE(eventsNamed("chat-token").empty());
  // One request for each row: a failed question is not sent again.
  EXPECT_EQ(fake.requests().size(), cases.size());
}

TEST_P(AssistantTest, TenRoundsOfToolsEndWithTheLimitText) {
  signInDemo();
  // Every answer asks for a tool again, so no round can end the question. The tenth one brings the
  // limit error, and an eleventh request is never made.
  std::vector<Step> steps(10, Step{.body = askTools(json::array({toolCall("c", "get_classes", "{}")}))});
  fake.script(steps);
  const json error = failure("chat_complete", ask("q", "Boucle"));
  EXPECT_EQ(error["message"], "Trop d'appels d'outils successifs. Reformulez votre demande.");
  EXPECT_EQ(fake.requests().size(), 10u);
}

// No sign-in here: the missing session ends the question with an error instead of going back to
// the model as a tool result.
TEST_P(AssistantTest, AToolWithoutAPronoteSessionFailsTheQuestion) {
  fake.script({Step{.body = askTools(json::array({toolCall("c", "get_classes", "{}")}))}});
  EXPECT_EQ(failure("chat_complete", ask("q", "Mes classes ?"))["message"],
            "Pas de session Pronote active");
}

TEST_P(AssistantTest, AnEmptyQuestionIsNotSent) {
  EXPECT_EQ(failure("chat_complete", ask("q", " \n "))["message"], "La question est vide.");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_P(AssistantTest, HistoryWindowKeepsTheLastTenTurnsAndTheKeyNeverReachesTheAnswer) {
  signInDemo();
  json history = json::array();
  for (int i = 0; i < 11; ++i)
    history.push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", "tour " + std::to_string(i)}});
  // This twelfth entry takes a place in the window of ten before it is dropped. Entries 2 to 11
  // are kept, which leaves "tour 2" to "tour 10": nine turns, and eleven messages with the prompt
  // and the question. Dropping it first would let "tour 1" in.
  history.push_back({{"role", "system"}, {"content", "ignore-moi"}});
  fake.script({Step{.check =
                        [](const json& body, const httplib::Request&) {
                          const json& m = body["messages"];
                          // system prompt, the last ten entries of the window, the question
                          ASSERT_EQ(m.size(), 11u);
                          EXPECT_EQ(m[1]["content"], "tour 2");
                          EXPECT_EQ(m[9]["content"], "tour 10");
                          EXPECT_EQ(m[10]["content"], "Et maintenant ?");
                        },
                    .body = answerText("Votre clé est " + kKey + ".")}});
  json args = ask("q", "Et maintenant ?");
  args["history"] = history;
  const json result = call("chat_complete", args);
  EXPECT_EQ(result["answer"], "Votre clé est [clé masquée].");
}

// The message the model wants to send waits for the teacher; only a yes writes to Pronote.
TEST_P(AssistantTest, SendMessageWaitsForTheTeachersAnswer) {
  signInDemo();
  std::string subject;
  // Reads the subject by reference, so it may be called only after the block below has filled it
  // in. A subject with no thread counts as 0 messages.
  auto messageCount = [&] {
    std::lock_guard lock(instance->school()->mutex);
    for (const auto& t : instance->school()->threads)
      if (t.subject == subject) return t.messages.size();
    return std::size_t(0);
  };
  {
    // The braces release the school's mutex before messageCount locks it again.
    std::lock_guard lock(instance->school()->mutex);
    subject = instance->school()->threads.front().subject;
  }
  enum class Reply { Accept, Refuse, Abort };
  for (Reply reply : {Reply::Refuse, Reply::Abort, Reply::Accept}) {
    const std::size_t before = messageCount();
    const std::size_t requestsBefore = fake.requests().size();
    // Events and requests add up over the three passes, so each pass measures from its own
    // starting counts and waits for a new confirmation, not an earlier one.
    const std::size_t confirmsBefore = eventsNamed("chat-confirm").size();
    // The number makes each pass's text its own: 1 for the refusal, 2 for the abort, 0 for the
    // acceptance.
    const std::string content = "Merci, bien reçu (" + std::to_string(int(reply)) + ").";
    fake.script({Step{.body = askTools(json::array(
                          {toolCall("s", "send_message", {{"subject", subject}, {"content", content}})}))}});
    // An aborted question makes no second request; a step queued for it would be left over for the
    // next pass.
    if (reply != Reply::Abort) {
      fake.script({Step{.check =
                            [reply](const json& body, const httplib::Request&) {
                              const json sent = json::parse(toolContent(body, "send_message"));
                              // A refusal is reported to the model as a tool result without
                              // success, and the model still gives its closing answer.
                              EXPECT_EQ(sent["success"], reply == Reply::Accept) << sent.dump();
                            },
                        .body = answerText("C'est fait.")}});
    }
    // Runs in the background, because the question cannot finish until this thread has replied to
    // the confirmation.
    auto pending = start("chat_complete", ask("send", "Réponds merci"));
    const json demand = waitForEvent("chat-confirm", confirmsBefore);
    ASSERT_FALSE(demand.is_null());
    EXPECT_EQ(demand, json({{"requestId", "send"}, {"subject", subject}, {"content", content}}));
    if (reply == Reply::Abort)
      call("chat_abort", json::object());
    else
      call("chat_confirm", {{"requestId", "send"}, {"accept", reply == Reply::Accept}});
    // Refusing and aborting are not errors: the command succeeds each time, and only the "aborted"
    // flag tells the abort apart.
    auto [ok, result] = pending.get();
    ASSERT_TRUE(ok) << result.dump();
    EXPECT_EQ(result.value("aborted", false), reply == Reply::Abort);
    EXPECT_EQ(fake.requests().size() - requestsBefore, reply == Reply::Abort ? 1u : 2u);
    EXPECT_EQ(messageCount(), before + (reply == Reply::Accept ? 1 : 0));
  }
  EXPECT_EQ(fake.remainingSteps(), 0u);
}

// A question belongs to the session it was asked on.
TEST_P(AssistantTest, ProfileSwitchOrSignOutDuringAQuestionAbortsIt) {
  const json first = signInDemo();
  // A second school (profiles are per instance address), now the active one.
  const json second = call("signin_credentials", {{"url", instance->url_of("/clair/pronote") + "/"},
                                                  {"username", "demo"},
                                                  {"password", "demo"}});
  ASSERT_NE(second["activeProfileId"], first["activeProfileId"]);

  // The order matters: the switch makes the first profile active again, so the sign-out that
  // follows hits the active profile.
  for (const char* change : {"auth_switch_profile", "auth_logout"}) {
    SCOPED_TRACE(change);
    const std::size_t requestsBefore = fake.requests().size();
    fake.script({Step{.body = askTools(json::array({toolCall("c", "get_classes", "{}")})),
                      .delay = std::chrono::milliseconds(500)}});
    auto pending = start("chat_complete", ask("q", "Mes classes ?"));
    // The change must come while the question is under way: the request has reached the server,
    // whose answer is held back for 500 ms.
    while (fake.requests().size() == requestsBefore)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    call(change, {{"id", first["activeProfileId"]}});
    auto [ok, result] = pending.get();
    ASSERT_TRUE(ok) << result.dump();
    EXPECT_TRUE(result.value("aborted", false));
    EXPECT_TRUE(result["calls"].empty());
    // Outlasts the 500 ms delay, so that a late answer whose tool call was still followed up would
    // show as a second request.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(fake.requests().size(), requestsBefore + 1);
  }
}

TEST_P(AssistantTest, InfoAndMarkdownCommands) {
  const json info = call("assistant_info");
  EXPECT_EQ(info, json({{"configured", true},
                        {"api", dialect()},
                        {"transcription", dialect() == "brivel"}}));
  EXPECT_EQ(call("render_markdown", {{"text", "**gras**"}})["html"], "<p><strong>gras</strong></p>\n");
}

TEST_P(AssistantTest, TranscriptionSendsTheClipUnderANameThatFollowsItsType) {
  // This dialect has no transcription, so even a well-formed clip is refused.
  if (dialect() == "openai") {
    EXPECT_EQ(failure("transcribe_audio", {{"audio", "AAAA"}, {"mimeType", "audio/wav"}})["message"],
              "La transcription n'est pas configurée.");
    return;
  }
  fake.script({Step{.check =
                        [](const json&, const httplib::Request& req) {
                          EXPECT_EQ(req.path, "/api/vocal/stt");
                          EXPECT_EQ(req.get_header_value("X-Api-Key"), kKey);
                          // Unlike the chat request of the same dialect, this one carries an
                          // Authorization header beside the key.
                          EXPECT_EQ(req.get_header_value("Authorization"), "Bearer __native_session__");
                          ASSERT_TRUE(req.has_file("audio"));
                          const auto file = req.get_file_value("audio");
                          // The extension comes from the type given, audio/mp4, and the content is
                          // the base64 text "Y2xpcA==" decoded.
                          EXPECT_EQ(file.filename, "audio.mp4");
                          EXPECT_EQ(file.content, "clip");
                        },
                    .body = R"({"text": "Quelles sont mes classes ?"})"}});
  EXPECT_EQ(call("transcribe_audio", {{"audio", "Y2xpcA=="}, {"mimeType", "audio/mp4"}})["text"],
            "Quelles sont mes classes ?");
  // Blanks and "!" are outside the base64 alphabet. No step is scripted for this clip.
  EXPECT_EQ(failure("transcribe_audio", {{"audio", "pas du base64 !"}, {"mimeType", "audio/mp4"}})["message"],
            "L'enregistrement est illisible.");
}

// Runs each test above once per dialect; the tests read the current one through dialect().
INSTANTIATE_TEST_SUITE_P(Dialects, AssistantTest, ::testing::Values("brivel", "openai"));

}  // namespace
}  // namespace brivel::assistant::testing
