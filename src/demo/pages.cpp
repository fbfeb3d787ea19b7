// The HTML pages of the demo instance. The teacher page carries what a client reads from a real
// one: the version mark after ">PRONOTE " and the start object inside `try{Start({...})}catch`,
// written the way Pronote writes it (bare keys, single-quoted texts).
#include <string>

#include "demo/core.hpp"

namespace brivel::demo {

namespace {

// Works in one pass over the source, so the ampersand of an entity just written is not escaped
// again. Both quote characters are covered, which lets the result stand inside a quoted attribute
// as well as in text. Other bytes, such as those of UTF-8 accents, pass unchanged.
std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// {h:'123',a:8,CrA:true}: the start object as the page script writes it. Texts never hold a
// quote or a blank (identifiers, hexadecimal keys).
std::string start_literal(const nlohmann::json& start) {
  std::string out = "{";
  bool first = true;
  // nlohmann::json keeps object keys sorted, so the members come out in key order, whatever order
  // they were set in.
  for (const auto& [key, value] : start.items()) {
    // The comma goes before each member but the first, so an empty object gives {} and no comma
    // trails.
    if (!first) out += ",";
    first = false;
    out += key + ":";
    // Only strings get single quotes, and they go in as they stand; dump() writes the rest as
    // JSON, so 8 stays 8 and true stays true.
    out += value.is_string() ? "'" + value.get<std::string>() + "'" : value.dump();
  }
  return out + "}";
}

// Inserts its arguments into the markup as they are, which lets the footer carry tags. Variable
// text must go through html_escape first, as ent_student_page_html does.
std::string simple_page(const std::string& title, const std::string& message,
                        const std::string& footer = "") {
  return "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body><h1>" + title + "</h1><p>" + message + "</p>" + footer +
         "</body></html>\n";
}

}  // namespace

// Numbers are joined without padding: {1, 2, 3} gives 1.2.3.
std::string version_text(const Version& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]);
}

// The order of the parts matters: the status element comes first, then the script that defines
// Start, then the one that calls it, since each script runs as soon as the browser reaches it. The
// title also contains ">PRONOTE " but a dash follows it; the version number follows only the one
// in the footer.
std::string teacher_page_html(const Version& version, const nlohmann::json& start) {
  return "<!DOCTYPE html>\n"
         "<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>PRONOTE - Espace Professeurs</title>\n</head>\n<body>\n"
         "<div id=\"etat\">Chargement de l'espace professeurs...</div>\n"
         "<script>\n"
         "window.Start = function (donnees) {\n"
         "  document.getElementById('etat').textContent = 'Espace professeurs ouvert.';\n"
         "};\n"
         "</script>\n"
         "<script>try{Start(" +
         start_literal(start) +
         ")}catch(e){document.getElementById('etat').textContent = 'Erreur au demarrage.';}"
         "</script>\n"
         "<footer><span>PRONOTE " +
         version_text(version) +
         "</span> - Instance de demonstration Brivel</footer>\n"
         "</body>\n</html>\n";
}

// Passes no footer, so the page carries no version mark, unlike those of page_fault_html. The same
// holds for the next two pages.
std::string expired_page_html() {
  return simple_page("La page a expiré",
                     "Votre session a expiré. Veuillez recharger la page pour vous reconnecter.");
}

std::string rate_limited_page_html() {
  return simple_page("Trop de requêtes",
                     "Vous avez dépassé le nombre de requêtes autorisées. Veuillez patienter "
                     "quelques minutes avant de réessayer.");
}

std::string unavailable_page_html() {
  return simple_page("Page introuvable", "La page demandée n'existe pas.");
}

std::string page_fault_html(const Version& version, PageFault fault) {
  std::string title;
  std::string message;
  // There is no default case: a PageFault value added later needs its own case here, or the page
  // comes out with an empty title and message.
  switch (fault) {
    case PageFault::SuspendedIp:
      title = "Accès suspendu";
      message = "Votre adresse IP est provisoirement suspendue. Veuillez réessayer plus tard.";
      break;
    case PageFault::Closed:
      title = "Site fermé";
      message = "Le site n'est pas disponible. L'établissement a fermé l'accès aux espaces.";
      break;
    case PageFault::Busy:
    // None shares the text of Busy, so a call without a real fault still gives a complete page.
    case PageFault::None:
      title = "Site indisponible";
      message =
          "Le site est momentanément indisponible. Veuillez réessayer dans "
          "quelques instants.";
      break;
  }
  // The version mark stays: a client tells these pages from a foreign page by it.
  return simple_page(title, message,
                     "<footer><span>PRONOTE " + version_text(version) + "</span></footer>");
}

// The service travels in a hidden field, so the form posts it back along with the credentials. It
// and the action are escaped because a quote in either would end its attribute early.
std::string ent_login_page_html(const std::string& service, bool failed,
                                const std::string& action) {
  std::string error =
      failed ? "<p class=\"erreur\">Identifiant ou mot de passe incorrect.</p>\n" : std::string();
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>ENT de demonstration - Connexion</title></head>\n<body>\n"
         "<h1>ENT de demonstration</h1>\n" +
         error + "<form id=\"connexion\" method=\"post\" action=\"" + html_escape(action) +
         "\">\n"
         "<input type=\"hidden\" name=\"service\" value=\"" +
         html_escape(service) +
         "\">\n"
         "<label for=\"username\">Identifiant</label>\n"
         "<input id=\"username\" type=\"text\" name=\"username\" autocomplete=\"username\">\n"
         "<label for=\"password\">Mot de passe</label>\n"
         "<input id=\"password\" type=\"password\" name=\"password\" "
         "autocomplete=\"current-password\">\n"
         "<button type=\"submit\">Se connecter</button>\n"
         "</form>\n</body>\n</html>\n";
}

std::string ent_choice_page_html(const std::string& service) {
  // Builds one separate form per profile, so the button pressed decides which hidden profil value
  // is posted. The profile and label are inserted unescaped and must stay fixed texts.
  const auto choice = [&](const char* profile, const char* label) {
    return std::string("<form method=\"post\" action=\"/ent/idp/login\">\n"
                       "<input type=\"hidden\" name=\"profil\" value=\"") +
           profile + "\">\n<input type=\"hidden\" name=\"service\" value=\"" +
           html_escape(service) + "\">\n<button type=\"submit\">" + label +
           "</button>\n</form>\n";
  };
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>ENT de demonstration - Profil</title></head>\n<body>\n"
         "<h1>ENT de demonstration</h1>\n<p>Choisissez votre profil.</p>\n" +
         choice("personnel", "Personnel de l'établissement") +
         choice("eleve", "Élève ou parent") + "</body>\n</html>\n";
}

// The service is encoded twice, in this order: url_encode for the query string, then html_escape
// for the attribute around it. The browser undoes them in reverse, HTML first.
std::string ent_student_page_html(const std::string& service) {
  return simple_page("Espace élèves et parents",
                     "Cet accès est réservé aux élèves et à leurs parents.",
                     "<p><a href=\"/ent/portail?service=" + html_escape(url_encode(service)) +
                         "\">Retour au choix du profil</a></p>");
}

// The script stands after the form because it looks the form up by id and submits it at once;
// without scripts, the button in noscript does the same by hand. SAMLResponse and RelayState are
// the field names of the SAML POST binding, so they must keep this spelling.
std::string ent_relay_page_html(const std::string& assertion, const std::string& relay_state) {
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>ENT de demonstration - Redirection</title></head>\n<body>\n"
         "<p>Redirection vers votre établissement...</p>\n"
         "<form id=\"relais\" method=\"post\" action=\"/ent/idp/acs\">\n"
         "<input type=\"hidden\" name=\"SAMLResponse\" value=\"" +
         html_escape(assertion) +
         "\">\n<input type=\"hidden\" name=\"RelayState\" value=\"" + html_escape(relay_state) +
         "\">\n<noscript><button type=\"submit\">Continuer</button></noscript>\n</form>\n"
         "<script>document.getElementById('relais').submit();</script>\n</body>\n</html>\n";
}

}  // namespace brivel::demo
