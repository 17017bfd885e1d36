#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace tramilo {

// What became of a save: done, or why not, in the system's words.
struct SaveResult {
    QString reason;  // empty when the file was saved
    bool ok() const { return reason.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Writes a file beside `path` and puts it in the target's place only once it
// is whole and on the disk: a full disk, a pulled stick or a writer that gives
// up never leaves half a file under the target's name, and an older file of
// that name stays as it was. `write` fills the device and says whether it
// could; a write that the system refused is reported with its reason even when
// `write` does not notice it.
SaveResult saveReplacing(const QString& path, const std::function<bool(QIODevice&)>& write);

// "« PATH » : REASON", the line a message adds to say which file failed and why.
QString saveFailureDetail(const QString& path, const QString& reason);

}  // namespace tramilo
