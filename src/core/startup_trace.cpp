/*
 * Writes one line to stderr the first time a milestone is reached while tracing is on. One mutex
 * guards both the set of reached milestones and the printing, so each line comes out whole.
 */
#include "core/startup_trace.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QtGlobal>

#include <chrono>
#include <cstdio>

namespace {

const bool isTracing = qEnvironmentVariableIsSet("TOVANEL_STARTUP_TRACE");

// VmRSS from /proc, as the driver reads it at idle; 0 where there is no such file.
long long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   5120 kB" the text after the six-character label is trimmed and its first
        // word gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

}  // namespace

void traceStartup(const char* milestone)
{
    if (!isTracing)
        return;
    // Read before the lock, so that waiting for another thread's line does not count.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    static QMutex mutex;
    // Compares addresses, not text, so a name must outlive the call.
    static QSet<const char*> reached;
    const QMutexLocker lock(&mutex);
    if (reached.contains(milestone))
        return;
    reached.insert(milestone);
    std::fprintf(stderr, "startup-trace milestone=%s monotonic_ns=%lld rss_kb=%lld\n", milestone, static_cast<long long>(now.count()),
                 residentKb());
    std::fflush(stderr);
}
