/*
 * Shows a version string that is fetched when the label first appears. The first show event starts
 * a coroutine, which awaits the source and then fills the label; the flag is set before the start,
 * so later shows never ask again.
 */
#include "views/version_display.h"

#include "core/fire_and_forget.h"
#include "platform/package_info.h"
#include "views/widgets/app_font.h"

#include <QPointer>

namespace {

QCoro::Task<QString> installedVersion()
{
    co_return PackageInfo::current().version;
}

}  // namespace

VersionDisplay::VersionDisplay(QWidget* parent, VersionSource fetchVersion)
    : QLabel(parent), _source(fetchVersion ? std::move(fetchVersion) : VersionSource(installedVersion))
{
    setFont(appFont(12, QFont::Normal));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0x83, 0x92, 0xA3));
    setPalette(colours);
}

void VersionDisplay::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    if (_isFetchStarted)
        return;
    _isFetchStarted = true;
    fireAndForget(_fetchVersion(), QStringLiteral("VersionDisplay._fetchVersion: "));
}

QCoro::Task<> VersionDisplay::_fetchVersion()
{
    QPointer self(this);
    // The wait may outlive the widget, so the coroutine keeps its own copy of the source.
    const VersionSource source = _source;
    QString version = co_await source();
    if (!self)
        co_return;
    _versionText = std::move(version);
    setText(_versionText);
}
