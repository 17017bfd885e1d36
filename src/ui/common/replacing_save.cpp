#include "ui/common/replacing_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tramilo {
namespace {

QString systemReason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

// The process's umask, read without changing it (which would race with any
// other thread creating a file meanwhile).
mode_t currentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    return 022;
}

// A device straight onto a descriptor, keeping the errno of a write that
// fails: the system's reason, which a buffered file device does not always
// keep through its flush.
class DescriptorDevice final : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int errorNumber() const { return errorNumber_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (errorNumber_ != 0) return -1;
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                errorNumber_ = n < 0 ? errno : ENOSPC;
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int fd_;
    int errorNumber_ = 0;
};

}  // namespace

SaveResult saveReplacing(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    // Through a link, the file it points at is replaced, not the link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    const QByteArray targetName = QFile::encodeName(target);
    const QFileInfo targetInfo(target);
    std::string temporary =
        QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()).toStdString() +
        ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return {systemReason(errno)};

    QString reason;
    {
        DescriptorDevice file(fd);
        const bool written = write(file);
        if (file.errorNumber() != 0)
            reason = systemReason(file.errorNumber());
        else if (!written)
            reason = QStringLiteral("l'écriture n'a pas pu se faire jusqu'au bout");
    }
    // A new file is made as any other would be; one that replaces another keeps its permissions.
    struct stat previous {};
    const mode_t mode = ::stat(targetName.constData(), &previous) == 0 ? (previous.st_mode & 07777)
                                                                        : (0666 & ~currentUmask());
    if (reason.isEmpty() && ::fchmod(fd, mode) != 0) reason = systemReason(errno);
    // On the disk before it takes the name: a crash now leaves the old file or the new, whole.
    if (reason.isEmpty() && ::fsync(fd) != 0) reason = systemReason(errno);
    if (::close(fd) != 0 && reason.isEmpty()) reason = systemReason(errno);
    if (reason.isEmpty() && ::rename(temporary.c_str(), targetName.constData()) != 0) reason = systemReason(errno);
    if (!reason.isEmpty()) ::unlink(temporary.c_str());
    return {reason};
}

QString saveFailureDetail(const QString& path, const QString& reason)
{
    return QStringLiteral("« %1 » : %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace tramilo
