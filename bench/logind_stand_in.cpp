// A desktop has logind on its system bus, and the program listens to it for a wake instead of
// comparing clocks every few seconds. bench/startup gives the program a private system bus
// with this in logind's place, so that its idle figures are a desktop's. It owns the name and
// waits; it never says a thing.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (!QDBusConnection::systemBus().registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fputs("logind stand-in: the name org.freedesktop.login1 cannot be had on the system bus\n", stderr);
        return 1;
    }
    return QCoreApplication::exec();
}
