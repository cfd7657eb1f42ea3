/*
 * Prints and flushes on a detached thread while the caller waits on a promise.
 */
#include "platform/last_words.h"

#include "core/console.h"

#include <QDebug>

#include <future>
#include <memory>
#include <thread>

void printLastWords(const QString& line, std::chrono::milliseconds limit)
{
    // Shared ownership, since after a timeout the thread may still set it once this call has
    // returned.
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    std::thread([line, written] {
        qWarning().noquote() << line;
        ConsoleCopy::flush();
        written->set_value();
    }).detach();
    done.wait_for(limit);
}
