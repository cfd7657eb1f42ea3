#include "platform/toast.h"

#include "core/failure.h"
#include "platform/tray_balloon_toast.h"
#include "platform/windows/windows_toast.h"

#include <QDebug>

std::unique_ptr<Toast> Toast::create(const PackageInfo& package, FallbackTray fallbackTray, OnLink onLink)
{
    try {
        return WindowsToast::create(package.appId);
    } catch (const Failure& failure) {
        // Once, at start: the reason stays the same for the whole run.
        qWarning().noquote() << QStringLiteral("WindowsToast: %1: the tray's balloon stands in").arg(failure.message());
        return std::make_unique<TrayBalloonToast>(std::move(fallbackTray), std::move(onLink));
    }
}
