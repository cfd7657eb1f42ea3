/*
 * Lines are queued under one lock and written out in batches, so a caller pays for a push and not
 * for the disk. The writer thread takes the whole queue, writes it with the lock released, then
 * publishes how far it got, which is what a flush waits for. Before the writer is started,
 * flushing and destruction run the same steps on the calling thread. The file and its sizes have
 * no lock of their own, so only one thread may be writing at a time.
 */
#include "core/log_file.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <iterator>
#include <utility>

namespace {

QByteArray stamped(qint64 msecsSinceEpoch, const QString& text)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return (time + u' ' + text + u'\n').toUtf8();
}

}  // namespace

LogFile::LogFile(QString folder, LogFileLimits limits) : _folder(std::move(folder)), _limits(limits) {}

LogFile::~LogFile()
{
    if (!_writer.joinable()) {
        _writeHere();
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _isEnding = true;
    }
    _wake.notify_one();
    _writer.join();
}

QString LogFile::filePath(const QString& folder, int age)
{
    const QString name = age == 0 ? baseName + QStringLiteral(".log") : QStringLiteral("%1.%2.log").arg(baseName).arg(age);
    return QDir(folder).filePath(name);
}

void LogFile::start()
{
    if (!_writer.joinable())
        _writer = std::thread([this] { _runWriter(); });
}

void LogFile::write(const QString& line)
{
    {
        std::lock_guard lock(_mutex);
        // Counted before the bound is checked, so a flush also waits until lines left out are
        // accounted for.
        ++_handedOver;
        // Stamped under the lock: two threads cannot stamp in one order and queue in the other.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (_queue.size() >= size_t(_limits.queuedLines)) {
            ++_leftOut;
            _leftOutAt = now;
            return;
        }
        _queue.push_back({now, line});
    }
    _wake.notify_one();
}

void LogFile::flush()
{
    if (!_writer.joinable()) {
        _writeHere();
        return;
    }
    std::unique_lock lock(_mutex);
    // Fixed at the call, so lines that other threads add later do not prolong the wait.
    const quint64 target = _handedOver;
    _written.wait(lock, [&] { return _done >= target; });
}

LogFile::Batch LogFile::_take()
{
    // The queue stays full from the first line left out until this, so the lines left out
    // all come after the ones taken here.
    Batch batch;
    batch.lines.assign(std::make_move_iterator(_queue.begin()), std::make_move_iterator(_queue.end()));
    batch.leftOut = std::exchange(_leftOut, 0);
    batch.leftOutAt = _leftOutAt;
    batch.upTo = _handedOver;
    _queue.clear();
    return batch;
}

void LogFile::_runWriter()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return !_queue.empty() || _leftOut > 0 || _isEnding; });
            // The ending flag alone does not stop the loop: what still waits is written first.
            if (_queue.empty() && _leftOut == 0)
                break;
            batch = _take();
        }
        // Must run unlocked: a failure here prints a warning that may re-enter write() on this
        // thread, and the mutex is not recursive.
        _writeBatch(batch);
        _markDone(batch.upTo);
    }
    _file.reset();
}

void LogFile::_writeHere()
{
    Batch batch;
    {
        std::lock_guard lock(_mutex);
        batch = _take();
    }
    _writeBatch(batch);
    _markDone(batch.upTo);
}

void LogFile::_writeBatch(const Batch& batch)
{
    for (const Line& line : batch.lines)
        _put(stamped(line.msecsSinceEpoch, line.text));
    if (batch.leftOut > 0)
        _put(stamped(batch.leftOutAt,
                     QStringLiteral("%1 lines left out here: they came faster than the log file took them").arg(batch.leftOut)));
    if (_file)
        _file->flush();
}

void LogFile::_markDone(quint64 upTo)
{
    {
        std::lock_guard lock(_mutex);
        _done = upTo;
    }
    _written.notify_all();
}

void LogFile::_put(const QByteArray& bytes)
{
    if (_isBroken || (!_file && !_open()))
        return;
    // With a limit of 100 and 90 bytes written, a 20-byte line rotates first and a 10-byte one
    // still fits. An empty file takes a line of any length, since rotating would gain nothing.
    if (_size > 0 && _size + bytes.size() > _rotateAt) {
        _rotate();
        if (!_file)
            return;
    }
    if (_file->write(bytes) != bytes.size())
        return _giveUp(_file->errorString());
    _size += bytes.size();
}

bool LogFile::_open()
{
    if (!QDir().mkpath(_folder)) {
        _giveUp(QStringLiteral("the folder cannot be made"));
        return false;
    }
    auto file = std::make_unique<QFile>(filePath(_folder, 0));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        _giveUp(file->errorString());
        return false;
    }
    _size = file->size();
    _rotateAt = _limits.fileBytes;
    _file = std::move(file);
    return true;
}

void LogFile::_rotate()
{
    _file.reset();
    QFile::remove(filePath(_folder, olderFiles));
    // Oldest first, because QFile::rename does not overwrite: agent.1.log moves to the name just
    // removed, then agent.log to agent.1.log.
    for (int age = olderFiles; age > 0; --age)
        QFile::rename(filePath(_folder, age - 1), filePath(_folder, age));
    if (!_open())
        return;
    // agent.log could not move (another program holding it open on Windows, say): it grows
    // for another round rather than trying again at every line.
    if (_size > 0)
        _rotateAt = _size + _limits.fileBytes;
}

void LogFile::_giveUp(const QString& reason)
{
    // Set before the warning, so that if it comes back as a line, _put drops it instead of failing
    // and warning again.
    _isBroken = true;
    _file.reset();
    // Through the console's own route: this line may come back here, and is then dropped.
    qWarning().noquote() << QStringLiteral("The log file %1 cannot be written (%2); the console alone keeps the lines")
                                .arg(QDir::toNativeSeparators(filePath(_folder, 0)), reason);
}
