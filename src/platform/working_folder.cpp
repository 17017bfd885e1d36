#include "platform/working_folder.h"

#include <system_error>

namespace tramilo {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "« " + p.string() + " »"; }

}  // namespace

WorkingFolder enterWorkingFolder(const fs::path& home)
{
    WorkingFolder result;
    // Qt answers "/" for a home it cannot find: a folder at the root is no
    // folder of the user's.
    if (home.empty() || !home.is_absolute() || home == home.root_path()) {
        result.error = "Le dossier personnel est inconnu : la variable HOME n'indique aucun dossier.";
        return result;
    }
    result.path = home / kWorkingFolderName;

    std::error_code ec;
    // The link itself, so that one pointing nowhere counts as being in the way.
    const bool present = fs::exists(fs::symlink_status(result.path, ec));
    if (present && !fs::is_directory(result.path, ec)) {
        result.error = quoted(result.path) +
                       " existe déjà mais n'est pas un dossier : renommez-le ou déplacez-le, puis relancez Tramilo.";
        return result;
    }
    if (!present && !fs::create_directory(result.path, ec) && ec) {
        result.error = "Impossible de créer le dossier de travail " + quoted(result.path) + " : " + ec.message() + ".";
        return result;
    }
    fs::current_path(result.path, ec);
    if (ec) {
        result.error = "Impossible d'ouvrir le dossier de travail " + quoted(result.path) + " : " + ec.message() + ".";
        return result;
    }
    return result;
}

}  // namespace tramilo
