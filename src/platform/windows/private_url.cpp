#include "platform/open_url.h"

QCoro::Task<bool> openPrivateUrl(QString url)
{
    // Windows shows no other account the command lines of this user's processes.
    co_return co_await openUrlIfPossible(std::move(url));
}
