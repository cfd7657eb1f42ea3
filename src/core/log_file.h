#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct LogFileLimits {
    // Past this the file moves aside and a new one begins.
    qint64 fileBytes = 1024 * 1024;
    // Lines waiting for the writer; more than this are counted instead of kept.
    int queuedLines = 10000;
};

// A log file in one folder, for a program that has no console to print to. Each line starts
// with the local time it was handed over ("2026-12-16 22:41:03.512 "). A line that would take
// agent.log past its size moves it to agent.1.log (that one to agent.2.log, the oldest goes)
// and starts a new agent.log, so the folder holds three files at most and the newest lines
// are always in agent.log. A new run appends to what the last one left.
//
// Any thread hands lines over without waiting for the disk: a writer thread of its own writes
// them in the order they came. When lines come faster than the disk takes them, the queue
// stops at its bound and the lines beyond are only counted; one line in the file then says
// how many are missing there. A folder that cannot be written gives one console line, and
// the lines after it go to the console alone.
class LogFile {
public:
    static inline const QString baseName = QStringLiteral("agent");
    // The folder holds the current file and this many older ones.
    static constexpr int olderFiles = 2;

    explicit LogFile(QString folder, LogFileLimits limits = {});
    // Writes every line handed over, then ends the writer.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Starts the writer. Lines handed over before it wait in the queue, within its bound;
    // until then flush and the destructor write them on the calling thread.
    void start();
    // From any thread; never waits for the disk.
    void write(const QString& line);
    // Returns once every line handed over before it is in the file (or counted as left
    // out), and the file is flushed to the system.
    void flush();

    // agent.log, then agent.1.log and agent.2.log for the older ones: the extension stays,
    // so a double click opens each of them in a text editor.
    static QString filePath(const QString& folder, int age);

private:
    struct Line {
        qint64 msecsSinceEpoch;
        QString text;
    };
    struct Batch {
        std::vector<Line> lines;
        qint64 leftOut = 0;
        qint64 leftOutAt = 0;
        quint64 upTo = 0;
    };

    Batch _take();
    void _runWriter();
    void _writeHere();
    void _writeBatch(const Batch& batch);
    void _markDone(quint64 upTo);
    void _put(const QByteArray& bytes);
    bool _open();
    void _rotate();
    void _giveUp(const QString& reason);

    const QString _folder;
    const LogFileLimits _limits;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _written;
    std::deque<Line> _queue;
    qint64 _leftOut = 0;
    qint64 _leftOutAt = 0;
    quint64 _handedOver = 0;  // every line handed over, those left out included
    quint64 _done = 0;        // of those, the ones written or counted
    bool _isEnding = false;
    std::thread _writer;

    // The writer's alone (the destroying thread's once the writer has ended).
    std::unique_ptr<QFile> _file;
    qint64 _size = 0;
    qint64 _rotateAt = 0;
    bool _isBroken = false;
};
