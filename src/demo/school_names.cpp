/*
 * Holds the fixed word lists behind the sample school and hands them out as read-only spans. The
 * arrays are compile-time constants with static storage, so a span stays valid for the whole run
 * and nothing is copied. Callers take the length from the span: student_name draws an index below
 * it, and appraisal_for divides the 0 to 20 range by it. Changing the length or order of a list
 * therefore changes what the same seed or average produces.
 */
#include "demo/school_names.hpp"

#include <array>

namespace brivel::demo::names {

namespace {

// The count is part of the type: one entry too many does not compile, while one too few leaves an
// empty name at the end that could be drawn.
constexpr std::array<std::string_view, 48> kFirst{
    "Adele",    "Alix",    "Anatole", "Apolline", "Arsene",   "Axelle",  "Basile", "Blanche",
    "Camille",  "Celeste", "Clement", "Colette",  "Damien",   "Elise",   "Eloi",   "Emilien",
    "Esther",   "Fanny",   "Felix",   "Gaspard",  "Garance",  "Hector",  "Ines",   "Jules",
    "Juliette", "Leon",    "Lila",    "Lucien",   "Mael",     "Margaux", "Mathis", "Mila",
    "Noe",      "Noemie",  "Octave",  "Ophelie",  "Pauline",  "Quentin", "Romane", "Sacha",
    "Salome",   "Simon",   "Suzanne", "Theo",     "Timothee", "Victor",  "Yanis",  "Zelie"};

// Capitals set the family name apart once student_name puts it before the first name. Some of
// these are also borne by colleagues in build_discussions; only full names among students are kept
// unique.
constexpr std::array<std::string_view, 48> kFamily{
    "AUBRAC",  "BARDIN",   "BELLOIR",  "BERTHEAU",  "BOISSARD", "CARLIER",  "CHAMBRET",
    "CORDIER", "DAUVERT",  "DELMOTTE", "DESFORGES", "DUCLOS",   "ESNAULT",  "FAVRIER",
    "FERRAND", "GALLOIS",  "GARNIER",  "GUERMONT",  "HERVIEU",  "JOUANNET", "LABORDE",
    "LAMBRET", "LECLAIR",  "LEMASSON", "LOISEAU",   "MALLET",   "MARCHAL",  "MERCADIER",
    "MONTEIL", "NAVARRE",  "OLLIVIER", "PASQUIER",  "PELLETAN", "PERRAUD",  "QUINTARD",
    "RAFFIN",  "REGNAULT", "RIVOIRE",  "ROUSSEL",   "SAULNIER", "TALBOT",   "TESSIER",
    "THIBAUD", "VALLIN",   "VERDIER",  "VIGNAUD",   "VILLARD",  "YVERNEAU"};

// Order carries meaning here, since maths_topics() promises the topics as they are taught; insert
// a new one at its place in the year.
constexpr std::array<std::string_view, 16> kTopics{"Nombres relatifs : addition et soustraction",
                                                   "Fractions : comparaison et simplification",
                                                   "Calcul littéral : développer et factoriser",
                                                   "Puissances de dix et écriture scientifique",
                                                   "Théorème de Pythagore",
                                                   "Proportionnalité et pourcentages",
                                                   "Équations du premier degré",
                                                   "Triangles semblables et agrandissements",
                                                   "Statistiques : moyenne, médiane, étendue",
                                                   "Probabilités : expériences à une épreuve",
                                                   "Fonctions : notion et représentation",
                                                   "Volumes : pyramide et cone",
                                                   "Transformations : translation et rotation",
                                                   "Algorithmique avec Scratch",
                                                   "Trigonométrie dans le triangle rectangle",
                                                   "Arithmétique : nombres premiers"};

constexpr std::array<std::string_view, 8> kHomework{
    "Exercices 12 et 13 page 48",   "Apprendre la leçon et refaire l'exemple du cours",
    "Finir la fiche d'exercices",   "Exercice 27 page 61 (rédaction soignée)",
    "Réviser pour l'interrogation", "Problème ouvert : le partage du terrain",
    "Exercices 5 a 9 page 102",     "Préparer les questions de l'activité 2"};

// Must run from weakest to strongest, because appraisal_for turns an average straight into a
// position. Six phrases cover about 3.33 points each, so 12 out of 20 gives 12 / 20 * 6 = 3.6,
// position 3, the fourth phrase. A seventh would shift every threshold.
constexpr std::array<std::string_view, 6> kAppraisals{
    "Des difficultés importantes. Il faut se mettre au travail sérieusement.",
    "Résultats fragiles. Un travail plus régulier est nécessaire.",
    "Ensemble correct, mais des efforts de rigueur sont attendus.",
    "Bon trimestre. Continuez ainsi.",
    "Très bon travail, sérieux et impliqué.",
    "Excellent trimestre, félicitations."};

}  // namespace

std::span<const std::string_view> first_names() {
  return kFirst;
}
std::span<const std::string_view> family_names() {
  return kFamily;
}
std::span<const std::string_view> maths_topics() {
  return kTopics;
}
std::span<const std::string_view> homework_texts() {
  return kHomework;
}
std::span<const std::string_view> appraisals() {
  return kAppraisals;
}

}  // namespace brivel::demo::names
