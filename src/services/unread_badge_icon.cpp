#include "services/unread_badge_icon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QImage>
#include <QLibraryInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVersionNumber>

#include <algorithm>
#include <cmath>

namespace {

// Trays ask for 16 to 32 px and twice that; the taskbar for up to 48 and 64.
const QList<QSize> offeredSizes{{16, 16}, {20, 20}, {22, 22}, {24, 24}, {32, 32}, {40, 40}, {48, 48}, {64, 64}};

// Before Qt 6.8 an engine is asked for its picture in device pixels (a 16 px icon at 200 % as
// 32 px); from 6.8 on in logical pixels, beside the scale. The Qt the program runs on decides,
// not the one it was built against.
QSize devicePixels(const QSize& asked, qreal scale)
{
    static const bool askedInDevicePixels = QLibraryInfo::version() < QVersionNumber(6, 8);
    return askedInDevicePixels ? asked : asked * scale;
}

class BadgeEngine : public QIconEngine {
public:
    BadgeEngine(QIcon base, QString label) : _base(std::move(base)), _label(std::move(label)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Without a base the badge is the whole picture: the overlay of a taskbar button.
        if (_base.isNull())
            return _paintBadge(*painter, rect, 1.0);
        _base.paint(painter, rect, Qt::AlignCenter, mode, state);
        _paintBadge(*painter, rect, 0.62);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override { return scaledPixmap(size, mode, state, 1.0); }

    // A 16 px icon at 200 % is drawn at 32 px, not scaled up from 16.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QSize pixels = devicePixels(size, scale);
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            paint(&painter, QRect(QPoint(), pixels), mode, state);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return offeredSizes; }
    QIconEngine* clone() const override { return new BadgeEngine(_base, _label); }
    QString key() const override { return QStringLiteral("UnreadBadge"); }

private:
    // `share` of the icon high: over half on the icon, so the figure still reads at 16 px.
    void _paintBadge(QPainter& painter, const QRect& rect, qreal share) const
    {
        const int side = std::min(rect.width(), rect.height());
        const qreal height = std::round(side * share);
        QFont font;
        font.setBold(true);
        font.setPixelSize(std::max(6, int(std::round(height * 0.78))));
        qreal textWidth = QFontMetricsF(font).horizontalAdvance(_label);
        // A badge as wide as the icon still holds "9+" inside its round ends.
        if (const qreal room = side - height * 0.3; textWidth > room) {
            font.setPixelSize(std::max(6, int(font.pixelSize() * room / textWidth)));
            textWidth = QFontMetricsF(font).horizontalAdvance(_label);
        }
        const qreal width = std::min<qreal>(side, std::max(height, std::round(textWidth + height * 0.4)));
        const QRectF badge(rect.right() + 1 - width, rect.top(), width, height);

        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(UnreadBadgeIcon::badgeColour);
        painter.drawRoundedRect(badge, height / 2, height / 2);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(badge, Qt::AlignCenter, _label);
        painter.restore();
    }

    QIcon _base;
    QString _label;
};

}  // namespace

namespace UnreadBadgeIcon {

QString label(int count)
{
    return count > 9 ? QStringLiteral("9+") : QString::number(count);
}

QIcon make(const QIcon& base, int count)
{
    return QIcon(new BadgeEngine(base, label(count)));
}

QIcon badge(int count)
{
    return QIcon(new BadgeEngine(QIcon(), label(count)));
}

}  // namespace UnreadBadgeIcon
