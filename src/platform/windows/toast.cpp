#include "platform/toast.h"

#include "platform/tray_balloon_toast.h"

std::unique_ptr<Toast> Toast::create(const PackageInfo& /*package*/, FallbackTray tray)
{
    // Windows shows the tray icon's message as a notification of the program, under its name.
    return std::make_unique<TrayBalloonToast>(std::move(tray));
}
