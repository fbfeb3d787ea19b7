// Decoding of "ParametresUtilisateur": the signed-in person, the resources they act for, their
// tabs and periods, and what they are allowed to do.
#include <stdexcept>

#include "pronote/info.hpp"

namespace brivel::pronote {

using json = nlohmann::json;

namespace {

// Absent members and values of another type, such as 1 or "true", read as false instead of raising
// an error.
bool flag(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Returns a copy, so a resource keeps its periods independently of the instance list. An unknown
// identifier gives none.
std::optional<Period> periodById(const InstanceParameters& instance, const std::string& id) {
  for (const Period& p : instance.periods) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

// Flattens the tab tree depth first, each parent before its children: a node 1 holding 2, followed
// by 3, gives 1, 2, 3. A node without an integer "G" adds nothing itself but its children are
// still visited, and repeated numbers are kept.
void collectTabs(const json& nodes, std::vector<int>& out) {
  if (!nodes.is_array()) return;
  for (const json& node : nodes) {
    if (node.contains("G") && node["G"].is_number_integer()) out.push_back(node["G"].get<int>());
    if (node.contains("Onglet")) collectTabs(node["Onglet"], out);
  }
}

// "N", "G" and "L" are required and throw when missing; the other top-level members are optional.
// Tabs name their periods by identifier, so session.instance.periods must be filled before this
// runs.
UserResource decodeResource(const json& r, const SessionHandle& session) {
  UserResource res;
  res.id = r.at("N").get<std::string>();
  res.kind = r.at("G").get<int>();
  res.name = r.at("L").get<std::string>();
  if (r.contains("Etablissement")) {
    res.establishmentName = valueOf(r["Etablissement"]).value("L", std::string());
  }
  if (r.contains("classeDEleve")) {
    res.className = valueOf(r["classeDEleve"]).value("L", std::string());
  }
  if (flag(r, "avecPhoto")) {
    // There is no attachment in the answer, so one is made up from the resource's identifier, with
    // kind 1 to get a file link.
    res.profilePicture =
        decodeAttachment(json{{"G", 1}, {"N", res.id}, {"L", "photo.jpg"}}, session);
  }
  if (r.contains("listeOngletsPourPeriodes")) {
    for (const json& item : valueOf(r["listeOngletsPourPeriodes"])) {
      ResourceTab tab;
      tab.location = item.at("G").get<int>();
      if (item.contains("periodeParDefaut")) {
        const json& def = valueOf(item["periodeParDefaut"]);
        if (def.contains("N")) tab.defaultPeriod = periodById(session.instance, def["N"]);
      }
      if (item.contains("listePeriodes")) {
        for (const json& ref : valueOf(item["listePeriodes"])) {
          // References to periods the instance does not list are dropped without an error.
          if (auto p = periodById(session.instance, ref.at("N").get<std::string>())) {
            tab.periods.push_back(*p);
          }
        }
      }
      // Tabs are keyed by location, so a second item with the same "G" replaces the first.
      res.tabs[tab.location] = std::move(tab);
    }
  }
  res.isDirector = flag(r, "estDirecteur");
  res.isDelegate = flag(r, "estDelegue");
  res.isMemberCA = flag(r, "estMembreCA");
  return res;
}

}  // namespace

// Rights are layered: canDiscuss needs reading allowed and no ban, and each canDiscussWith flag
// needs canDiscuss. With "discussionInterdit" true, reading can stay allowed while all the
// canDiscuss flags are false.
Authorizations decodeAuthorizations(const json& a) {
  Authorizations out;
  out.canReadDiscussions = flag(a, "AvecDiscussion");
  out.canDiscuss = out.canReadDiscussions && !flag(a, "discussionInterdit");
  out.canDiscussWithStaff = out.canDiscuss && flag(a, "AvecDiscussionPersonnels");
  out.canDiscussWithParents = out.canDiscuss && flag(a, "AvecDiscussionParents");
  out.canDiscussWithStudents = out.canDiscuss && flag(a, "AvecDiscussionEleves");
  out.canDiscussWithTeachers = out.canDiscuss && flag(a, "AvecDiscussionProfesseurs");
  out.hasAdvancedDiscussionEditor = flag(a, "AvecDiscussionAvancee");
  if (a.contains("tailleMaxRenduTafEleve") && a["tailleMaxRenduTafEleve"].is_number()) {
    out.maxAssignmentFileUploadSize = a["tailleMaxRenduTafEleve"].get<long long>();
  }
  if (a.contains("listeOnglets")) collectTabs(a["listeOnglets"], out.tabs);
  return out;
}

UserParameters decodeUserParameters(const json& data, const SessionHandle& session) {
  const json& resource = data.at("ressource");
  UserParameters user;
  user.id = resource.at("N").get<std::string>();
  user.kind = resource.at("G").get<int>();
  user.name = resource.at("L").get<std::string>();

  const int kind = session.information.accountKind;
  // Points into `data` to avoid copying the JSON, so `data` must outlive the loop that decodes the
  // resources.
  std::vector<const json*> items;
  auto addList = [&](const json& list) {
    for (const json& r : valueOf(list)) items.push_back(&r);
  };
  if (kind == static_cast<int>(AccountKind::STUDENT) ||
      kind == static_cast<int>(AccountKind::TEACHER)) {
    items.push_back(&resource);
  } else if (kind == static_cast<int>(AccountKind::PARENT)) {
    // A parent acts for the listed resources, so a missing list throws here. Students and teachers
    // are their own single resource, and other account kinds use the list when there is one.
    addList(resource.at("listeRessources"));
  } else if (resource.contains("listeRessources")) {
    addList(resource["listeRessources"]);
  } else {
    items.push_back(&resource);
  }
  for (const json* r : items) user.resources.push_back(decodeResource(*r, session));
  user.authorizations = decodeAuthorizations(data.value("autorisations", json::object()));
  return user;
}

// Returns the result without storing it: session.user has to be set before use() can select a
// resource. The account kind and the instance periods must already be in the session.
asio::awaitable<UserParameters> userParameters(SessionHandle& session) {
  json answer = co_await send(session, "ParametresUtilisateur", json::object());
  co_return decodeUserParameters(answer.at(propertyNames(session).data), session);
}

void use(SessionHandle& session, std::size_t index) {
  if (!session.user || index >= session.user->resources.size()) {
    throw std::out_of_range("No user resource at index " + std::to_string(index));
  }
  // Stores a copy, so replacing session.user later leaves the current choice as it was until use()
  // is called again.
  session.userResource = session.user->resources[index];
}

}  // namespace brivel::pronote
