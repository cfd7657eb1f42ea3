#include "platform/opened_program.h"

#include "core/failure.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Waits for the child without blocking the thread: its pidfd becomes readable when it ends.
// Where the kernel has no pidfd (before 5.3), a pool thread waits instead.
QCoro::Task<int> waitForExit(pid_t pid)
{
    int status = 0;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // activated() is a private signal, which QCoro's signal awaiter cannot take.
        auto done = std::make_shared<QPromise<void>>();
        QFuture<void> ended = done->future();
        done->start();
        QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&notifier, done] {
            notifier.setEnabled(false);
            done->finish();
        });
        co_await ended;
        ::close(pidfd);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        QFuture<int> waited = QtConcurrent::run([pid] {
            int ended = 0;
            while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
            }
            return ended;
        });
        status = co_await waited;
    }
    co_return status;
}

class LinuxOpenedProgram : public OpenedProgram {
public:
    LinuxOpenedProgram(QString path, int fd, const void* data, qsizetype size) : _path(std::move(path)), _fd(fd), _data(data), _size(size) {}

    ~LinuxOpenedProgram() override { _release(); }

    QString path() const override { return _path; }
    QByteArrayView bytes() const override { return {static_cast<const char*>(_data), _size}; }
    qintptr nativeHandle() const override { return _fd; }

    QCoro::Task<int> run(QStringList arguments) override
    {
        if (_fd < 0)
            throw Failure(QStringLiteral("the program could not be started: it is no longer held"));
        // Everything the child needs is made before fork: after it, only async-signal-safe calls.
        std::vector<QByteArray> texts{QFile::encodeName(_path)};
        for (const QString& argument : arguments)
            texts.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        // The child tells of a failed exec through this pipe; a successful exec closes it.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            throw Failure(QStringLiteral("the program could not be started: %1").arg(systemError(errno)));
        const int fd = _fd;
        const pid_t pid = ::fork();
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            // A script's interpreter reads it through /dev/fd, so the descriptor must stay
            // open across exec; it is read-only and names only the program itself.
            ::fcntl(fd, F_SETFD, 0);
            ::fexecve(fd, argv.data(), environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        const int forkError = errno;
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            throw Failure(QStringLiteral("the program could not be started: %1").arg(systemError(forkError)));
        }
        int execError = 0;
        ssize_t got = 0;
        while ((got = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (got == sizeof execError) {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
            throw Failure(QStringLiteral("the program could not be started: %1").arg(systemError(execError)));
        }
        const int status = co_await waitForExit(pid);
        if (!WIFEXITED(status))
            throw Failure(QStringLiteral("the program did not end normally"));
        co_return WEXITSTATUS(status);
    }

    bool remove() override
    {
        if (_fd < 0)
            return false;
        // Only while the name still names the file held: a file renamed over it is not ours.
        struct stat held {};
        struct stat named {};
        const QByteArray name = QFile::encodeName(_path);
        const bool isOurs = ::fstat(_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
                            && held.st_ino == named.st_ino;
        const bool isRemoved = isOurs && ::unlink(name.constData()) == 0;
        _release();
        return isRemoved;
    }

private:
    void _release()
    {
        if (_data)
            ::munmap(const_cast<void*>(_data), std::size_t(_size));
        _data = nullptr;
        _size = 0;
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

    QString _path;
    int _fd = -1;
    const void* _data = nullptr;
    qsizetype _size = 0;
};

}  // namespace

std::unique_ptr<OpenedProgram> OpenedProgram::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw Failure(QStringLiteral("the installer cannot be opened: %1").arg(systemError(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Failure(QStringLiteral("the installer is not a regular file"));
    }
    // Mapped, not read: an installer can be hundreds of megabytes and is read once.
    const void* data = nullptr;
    if (info.st_size > 0) {
        void* mapped = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw Failure(QStringLiteral("the installer cannot be read: %1").arg(systemError(error)));
        }
        data = mapped;
    }
    return std::make_unique<LinuxOpenedProgram>(path, fd, data, qsizetype(info.st_size));
}
