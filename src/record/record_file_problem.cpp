/*
 * Turns the readers' problem codes into the French sentences shown to the user. describeProblem
 * words one problem, and describeEarlyEnd builds on it for a record that opened with only part of
 * its file, adding how much was kept.
 */
#include "record/record_file_problem.h"

#include <cstring>
#include <string>

#include "record/csv_format.h"
#include "record/record_file_reader.h"

// Every text the record readers show the user, in French, in one place.

namespace tramilo {
namespace {

using Kind = RecordFileProblem::Kind;

}  // namespace

std::string describeEarlyEnd(const RecordFileResult& result)
{
    const std::size_t kept = result.record.size();
    const std::string count = std::to_string(kept);
    if (result.stop.kind != Kind::kNone)
        return describeProblem(result.stop) + " Lecture arrêtée là : " + count +
               (kept == 1 ? " ligne de données chargée." : " lignes de données chargées.");
    // A cut is not a problem code, so its line comes from cutLine and its sentence is written
    // here.
    if (result.cut)
        return "Le fichier est coupé dans sa ligne " + std::to_string(result.cutLine) + " : " +
               (kept == 1 ? "la ligne de données entière avant elle est chargée."
                          : "les " + count + " lignes de données entières avant elle sont chargées.");
    return {};
}

std::string describeProblem(const RecordFileProblem& problem)
{
    const std::string line = "Ligne " + std::to_string(problem.line);
    const std::string column = line + ", colonne " + std::to_string(problem.column) + " : ";
    switch (problem.kind) {
    case Kind::kNone:
        return {};
    case Kind::kCannotRead:
        // errorNumber must be set for this kind. It can also be ENOMEM, when the columns of a
        // large record could not be allocated.
        return "Le fichier ne peut pas être ouvert (" + std::string(std::strerror(problem.errorNumber)) + ").";
    case Kind::kNotRegularFile:
        return "Ce n'est pas un fichier ordinaire (tube, périphérique ou dossier) : rien n'a été lu.";
    case Kind::kFileChanged:
        return "Le fichier a changé pendant la lecture : rien n'a été ouvert.";
    case Kind::kEmpty:
        return "Le fichier est vide.";
    case Kind::kCrLineEnds:
        return "Les fins de ligne de ce fichier (CR seul) ne sont pas reconnues.";
    case Kind::kUnknownHeader:
        return line + " : un en-tête « Temps [s]; nom [unité]; nom [unité] » ou « timeUs;raw1;raw2 » est attendu.";
    case Kind::kNameTooLong:
        return line + " : un nom ou une unité de voie de plus de " + std::to_string(csv::kMaxNameLength) +
               " caractères n'est pas accepté.";
    case Kind::kHeaderWordTooLong:
        return line + " : un mot de l'en-tête de plus de " + std::to_string(kMaxHeaderWord) +
               " caractères (nom, unité ou vue trop long) n'est pas accepté.";
    case Kind::kLineTooLong:
        return line + " : elle est bien plus longue qu'une ligne d'enregistrement.";
    case Kind::kNoData:
        return "Le fichier ne contient aucune ligne de données entière après son en-tête.";
    case Kind::kNotANumber:
        return column + "un nombre est attendu.";
    case Kind::kNotFinite:
        return column + "une valeur finie est attendue (nan et inf ne sont pas des mesures).";
    case Kind::kOutOfRange:
        // Column 1 holds the 32-bit stamp and the others 16-bit readings, so 70000 is accepted in
        // column 1 and refused in column 2.
        return column + (problem.column == 1 ? "un temps en µs entre 0 et 4294967295 est attendu."
                                             : "une valeur brute entre 0 et 65535 est attendue.");
    case Kind::kTooFewColumns:
        // problem.column is the number of fields found and problem.columns the number expected: 2
        // and 3 for a line that lacks its last value.
        return line + " : " + std::to_string(problem.columns) + " colonnes sont attendues, " +
               std::to_string(problem.column) + (problem.column > 1 ? " trouvées." : " trouvée.");
    case Kind::kTooManyColumns:
        // No number found is given, since the line parser stops at the first thing past the last
        // column without counting the rest.
        return line + " : " + std::to_string(problem.columns) + " colonnes sont attendues, davantage trouvées.";
    case Kind::kTimeNotRising:
        return line + " : un temps plus grand que celui de la ligne précédente est attendu.";
    case Kind::kCancelled:
        return "Le chargement a été annulé.";
    }
    // Reached only by a value outside the enumeration, as each kind returns above.
    return {};
}

}  // namespace tramilo
