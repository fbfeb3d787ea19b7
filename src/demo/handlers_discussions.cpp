// The teacher's discussions: the list, the messages of one, answers, new discussions and the
// people the teacher may write to.
#include <algorithm>

#include "demo/handlers_common.hpp"

namespace brivel::demo {

namespace {

constexpr int kDiscussionsTab = 131;
constexpr int kTeacher = 3;
constexpr int kStudent = 4;
constexpr int kStaff = 34;

// Indexed by weekday_index, so the names have to stay in its order, Monday first.
const char* const kDayNames[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                 "vendredi", "samedi", "dimanche"};

// The short label the list shows for a date: the time today, the day name and time earlier in
// the week, the full date before that.
std::string date_label(const School& school, Moment moment) {
  char time[8];
  // Minutes count from midnight, so 845 gives "14h05". Those five characters and the terminator
  // fit the buffer.
  std::snprintf(time, sizeof time, "%02dh%02d", moment.minutes / 60 % 24, moment.minutes % 60);
  if (moment.day == school.now.day) return time;
  int today = weekday_index(school.now.day);
  auto days_back = (school.now.day - moment.day).count();
  // `today` is also the number of days since Monday, which limits the short form to the current
  // week. On a Thursday (3), Monday is 3 days back and gets its name, while the Sunday before is 4
  // back and gets the full date. Future days give a negative count and fall through to the full
  // date, as do earlier days when today is Sunday (6).
  if (days_back > 0 && days_back <= today && today < 6) {
    return std::string(kDayNames[weekday_index(moment.day)]) + " " + time;
  }
  return date_text(moment.day);
}

struct Person {
  std::string name;
  int kind = kTeacher;
};

// Correspondents are searched before students. An unknown id gives an empty name and the teacher
// kind instead of an error, so lists and messages can still be built.
Person person_of(const School& school, const std::string& id) {
  if (const Correspondent* c = school.find_correspondent(id)) return {c->name, c->kind};
  if (const Student* s = school.find_student(id)) return {s->name, kStudent};
  return {"", kTeacher};
}

std::string hint_of(int kind) {
  // Any kind other than teacher or staff is labelled as a student.
  return kind == kTeacher ? "Professeur" : kind == kStaff ? "Personnel" : "Élève";
}

std::string participants_label(const School& school, const Thread& thread) {
  std::string label;
  for (const auto& id : thread.participant_ids) {
    label += (label.empty() ? "" : ", ") + person_of(school, id).name;
  }
  return label;
}

json thread_item(const School& school, const Thread& thread) {
  // Counted afresh from the messages' own flags, so the number drops to 0 in the next list after
  // thread_messages has marked them read.
  int unread = static_cast<int>(std::count_if(thread.messages.begin(), thread.messages.end(),
                                              [](const Message& m) { return m.unread; }));
  json folders = json::array();
  for (const auto& id : thread.folder_ids) folders.push_back({{"N", id}});
  // The "POS-" id is what the client sends back to open the thread, and require_thread strips that
  // prefix again. messages.back() needs at least one message; create_discussion adds one before it
  // stores a thread.
  json item = {{"N", thread.id},
               {"estUneDiscussion", true},
               {"profondeur", 0},
               {"messagePourParticipants", wrapped({{"N", "PART-" + thread.id}})},
               {"listePossessionsMessages", wrapped(json::array({{{"N", "POS-" + thread.id}}}))},
               {"libelleDate", date_label(school, thread.messages.back().created)},
               {"nbBrouillons", thread.drafts.size()},
               {"objet", thread.subject},
               {"nombreMessages", thread.messages.size()},
               {"nbNonLus", unread},
               {"ferme", thread.closed},
               {"listeEtiquettes", wrapped(std::move(folders))}};
  // A thread without a creator is shown by its participants, any other by the person who started
  // it.
  if (thread.creator_id.empty()) {
    item["public"] = participants_label(school, thread);
  } else {
    item["initiateur"] = person_of(school, thread.creator_id).name;
  }
  return item;
}

json discussion_list(const School& school) {
  json folders = json::array();
  for (const auto& folder : school.folders) {
    folders.push_back({{"N", folder.id}, {"L", folder.name}, {"G", folder.kind}});
  }
  json items = json::array();
  for (const auto& thread : school.threads) {
    items.push_back(thread_item(school, thread));
    // Pronote also lists the answers inside a thread one level down; clients skip them.
    if (thread.messages.size() > 1) {
      // The second row copies the thread's item, including its "POS-" id, so opening it leads to
      // the same thread. Only `N` and the depth differ.
      json answer = thread_item(school, thread);
      answer["N"] = thread.messages.back().id;
      answer["profondeur"] = 1;
      items.push_back(std::move(answer));
    }
  }
  return {{"listeEtiquettes", wrapped(std::move(folders))},
          {"listeMessagerie", wrapped(std::move(items))}};
}

// The send button of a thread: answering everyone, or everyone but students and parents when
// the thread started with staff. Closed threads have none.
int send_action(const Thread& thread) {
  // rfind from position 0 is a prefix test. `closed` isn't looked at here: thread_messages leaves
  // the button out and reply throws before it calls this.
  return thread.creator_id.rfind("PERS-", 0) == 0 ? 4 : 2;
}

json message_item(const School& school, const Thread& thread, const Message& message) {
  // Formatted text goes out typed with kTypeHtml and plain text as a bare string, the same two
  // shapes that message_text accepts.
  json item = {
      {"N", message.id},
      {"date", typed_moment(message.created)},
      {"estHTML", message.html},
      {"contenu", message.html ? typed(kTypeHtml, message.content) : json(message.content)},
      {"nbPublic", static_cast<int>(thread.participant_ids.size())},
      {"listeDocumentsJoints", attachments_json(message.files)}};
  if (!message.reply_to.empty()) item["messageSource"] = wrapped({{"N", message.reply_to}});
  // A message without an author is the teacher's own, and new_message sets none. Its recipients go
  // in the right-hand members, while other authors go in the left-hand ones. With several
  // participants the label joins their names but the hint follows the first one, so the thread
  // needs at least one.
  if (message.author_id.empty()) {
    Person first = person_of(school, thread.participant_ids.front());
    item["public_droite"] =
        thread.participant_ids.size() > 1 ? participants_label(school, thread) : first.name;
    item["hint_droite"] = hint_of(first.kind);
  } else {
    Person author = person_of(school, message.author_id);
    item["public_gauche"] = author.name;
    item["hint_gauche"] = hint_of(author.kind);
  }
  return item;
}

Thread& require_thread(School& school, const json& data) {
  const json& possessions = require_member(data, "listePossessionsMessages");
  // Just the first possession is read. "POS-X" leads to thread "X"; an empty list, a missing
  // prefix or an unknown id all end in the same error.
  std::string id = possessions.is_array() && !possessions.empty() ? id_of(possessions.front()) : "";
  Thread* thread = id.rfind("POS-", 0) == 0 ? school.find_thread(id.substr(4)) : nullptr;
  if (!thread) throw ServerError("Discussion introuvable");
  return *thread;
}

json thread_messages(School& school, Thread& thread, bool mark_read) {
  json items = json::array();
  for (auto& message : thread.messages) {
    items.push_back(message_item(school, thread, message));
    // This changes the stored message, which is why the function takes a non-const thread and must
    // run under the school's lock.
    if (mark_read) message.unread = false;
  }
  // Drafts follow the sent messages and carry `brouillon` to tell them apart. They are kept
  // outside thread.messages, so they don't affect the message offered for answering below.
  for (const auto& draft : thread.drafts) {
    items.push_back({{"N", draft.id},
                     {"brouillon", true},
                     {"possessionMessage", wrapped({{"N", draft.id}})},
                     {"messageSource", wrapped({{"N", draft.reply_to}})},
                     {"estHTML", false},
                     {"contenu", draft.content}});
  }
  // The last message's id is what the client returns as messagePourReponse, which reply uses to
  // find the thread.
  json answer = {{"listeMessages", wrapped(std::move(items))},
                 {"messagePourReponse", wrapped({{"N", thread.messages.back().id}})}};
  json buttons = json::array();
  // A closed thread still gets listeBoutons, but empty.
  if (!thread.closed) buttons.push_back({{"L", "Envoyer"}, {"G", send_action(thread)}});
  answer["listeBoutons"] = wrapped(std::move(buttons));
  return answer;
}

// The text of a message: formatted (typed 21) or plain.
std::pair<std::string, bool> message_text(const json& data) {
  const json& content = require_member(data, "contenu");
  if (content.is_string()) return {content.get<std::string>(), false};
  if (content.is_object() && content.value("_T", 0) == kTypeHtml && content["V"].is_string()) {
    return {content["V"].get<std::string>(), true};
  }
  throw ServerError("Contenu du message invalide");
}

Message new_message(School& school, const json& data) {
  auto [text, html] = message_text(data);
  // Checked before new_id, so an empty message uses up no id.
  if (text.empty()) throw ServerError("Le message est vide");
  Message message;
  message.id = school.new_id("MSG");
  message.content = std::move(text);
  message.html = html;
  message.created = school.now;
  return message;
}

void reply(School& school, const json& data) {
  std::string source = require_id(data, "messagePourReponse");
  // The request names a message, not a thread, so the threads are searched for the one that
  // contains it.
  auto thread = std::find_if(school.threads.begin(), school.threads.end(), [&](const Thread& t) {
    return std::any_of(t.messages.begin(), t.messages.end(),
                       [&](const Message& m) { return m.id == source; });
  });
  if (thread == school.threads.end()) throw ServerError("Message introuvable");
  if (thread->closed) throw ServerError("La discussion est fermée");
  int action = require_int(require_member(data, "bouton"), "G");
  int allowed = send_action(*thread);
  // Including students and parents turns "all but students and parents" into "all".
  if (action != allowed && !(allowed == 4 && action == 2)) throw ServerError("Action refusée");
  // The member must be present, but its value isn't used.
  require_member(data, "brouillon");
  // Nothing has been stored up to this point, so a request refused by the checks above or by
  // new_message leaves the thread as it was.
  Message message = new_message(school, data);
  message.reply_to = source;
  thread->messages.push_back(std::move(message));
}

void create_discussion(School& school, const json& data) {
  const json& recipients = require_member(data, "listeDestinataires");
  if (!recipients.is_array() || recipients.empty()) throw ServerError("Aucun destinataire");
  // The thread is built locally and stored in the last step, so an unknown recipient or an empty
  // text leaves no half-made discussion behind.
  Thread thread;
  thread.id = school.new_id("DSC");
  const json& subject = require_member(data, "objet");
  if (!subject.is_string()) throw ServerError("Objet invalide");
  thread.subject = subject.get<std::string>();
  for (const auto& recipient : recipients) {
    std::string id = require_id(recipient, "N");
    int kind = require_int(recipient, "G");
    const Correspondent* c = school.find_correspondent(id);
    // The kind sent must match the stored one: a staff member's id sent with the teacher kind is
    // refused. The teacher can't be their own recipient, and students are looked up separately.
    bool known = (c && c->kind == kind && id != school.teacher.id) ||
                 (kind == kStudent && school.find_student(id));
    if (!known) throw ServerError("Destinataire inconnu : " + id);
    thread.participant_ids.push_back(id);
  }
  thread.messages.push_back(new_message(school, data));
  // Inserted at the front because discussion_list keeps the stored order, so the new discussion is
  // listed first.
  school.threads.insert(school.threads.begin(), std::move(thread));
}

json teachers(const School& school) {
  json items = json::array();
  for (const auto& c : school.correspondents) {
    if (c.kind != kTeacher) continue;
    json subjects = json::array();
    for (const auto& name : c.subjects) {
      // "Langues > Anglais" gives the label "Anglais" with "Langues" as its parent subject; the 3
      // is the length of the separator. The id keeps the full name, so equal sub-subject names
      // under two parents stay distinct.
      auto split = name.find(" > ");
      json subject = {{"N", "MAT-" + name},
                      {"L", name.substr(split == std::string::npos ? 0 : split + 3)}};
      if (split != std::string::npos) {
        subject["estUneSousMatiere"] = true;
        subject["libelleMatiere"] = name.substr(0, split);
      }
      subjects.push_back(std::move(subject));
    }
    items.push_back({{"N", c.id},
                     {"L", c.name},
                     {"G", kTeacher},
                     {"estPrincipal", c.principal},
                     {"listeRessources", wrapped(std::move(subjects))}});
  }
  return {{"listeRessourcesPourCommunication", wrapped(std::move(items))}};
}

// Handles staff and students. Another kind gives an empty list and no error, and each student
// needs a home class because `home` is dereferenced.
json publics(const School& school, int kind) {
  json items = json::array();
  if (kind == kStaff) {
    for (const auto& c : school.correspondents) {
      if (c.kind != kStaff) continue;
      items.push_back({{"N", c.id},
                       {"L", c.name},
                       {"G", kStaff},
                       {"fonction", wrapped(entity("FCT-" + c.id, c.function))}});
    }
  } else if (kind == kStudent) {
    for (const auto& student : school.students) {
      const Group* home = school.class_of(student);
      items.push_back({{"N", student.id},
                       {"L", student.name},
                       {"G", kStudent},
                       {"classes", wrapped(json::array({entity(home->id, home->name)}))}});
    }
  }
  return {{"listePublics", wrapped(std::move(items))}};
}

// The one kind of a "[k]" kind set.
int requested_kind(const json& data) {
  const json& genres = require_member(data, "genres");
  if (!genres.is_object() || genres.value("_T", 0) != 26 || !genres["V"].is_string()) {
    throw ServerError("Genres invalides");
  }
  std::string text = genres["V"].get<std::string>();
  // Three characters is the shortest valid form, one digit between brackets, so "[]" fails here.
  // "[34]" gives 34.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
    throw ServerError("Genres invalides");
  }
  // std::stoi throws on text that isn't a number and on one too large for int; both become the
  // same ServerError as the other bad forms.
  try {
    return std::stoi(text.substr(1, text.size() - 2));
  } catch (const std::exception&) {
    throw ServerError("Genres invalides");
  }
}

}  // namespace

void register_discussion_handlers(HandlerRegistry& registry, School& school) {
  registry.add("ListeMessagerie", [&school](ServerSession& session, const json& data) {
    require_tab(session, kDiscussionsTab);
    // The client has to send this member, though the list is the same whatever its value.
    require_member(data, "avecMessage");
    std::lock_guard lock(school.mutex);
    return discussion_list(school);
  });
  registry.add("ListeMessages", [&school](ServerSession& session, const json& data) {
    require_tab(session, kDiscussionsTab);
    std::lock_guard lock(school.mutex);
    Thread& thread = require_thread(school, data);
    const json& mark = require_member(data, "marquerCommeLu");
    // Anything but a true boolean leaves the unread flags alone.
    return thread_messages(school, thread, mark.is_boolean() && mark.get<bool>());
  });
  registry.add("SaisieMessage", [&school](ServerSession& session, const json& data) {
    require_tab(session, kDiscussionsTab);
    std::lock_guard lock(school.mutex);
    // One function serves both uses: a recipient list means a new discussion, and without it the
    // request is read as an answer to an existing message. Success gives an empty object.
    if (data.contains("listeDestinataires")) {
      create_discussion(school, data);
    } else {
      reply(school, data);
    }
    return json::object();
  });
  registry.add("ListeRessourcesPourCommunication",
               [&school](ServerSession& session, const json& data) {
                 require_tab(session, kDiscussionsTab);
                 std::lock_guard lock(school.mutex);
                 // The request names whose contacts are wanted, and the school's own teacher is
                 // the one accepted.
                 if (require_id(data, "filtreElement") != school.teacher.id) {
                   throw ServerError("Ressource inconnue");
                 }
                 return teachers(school);
               });
  registry.add("ListePublics", [&school](ServerSession& session, const json& data) {
    require_tab(session, kDiscussionsTab);
    // Read before the lock is taken, as it needs nothing but the request.
    int kind = requested_kind(data);
    std::lock_guard lock(school.mutex);
    return publics(school, kind);
  });
}

}  // namespace brivel::demo
