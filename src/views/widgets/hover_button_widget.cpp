/*
 * Paints a flat text button by hand and runs a callback on click. Enter and leave events only set
 * a flag and request a repaint, and painting reads that flag; with hover disabled the flag stays
 * false, so the grey is never drawn.
 */
#include "views/widgets/hover_button_widget.h"

#include "views/widgets/app_font.h"

#include <QPainter>

namespace {
const QColor hoverColour(0xE0, 0xE0, 0xE0);
constexpr int horizontalPadding = 16;
constexpr int leastHeight = 40;
}  // namespace

HoverButton::HoverButton(const QString& text, std::function<void()> onPressed, bool isHoverEnabled, QWidget* parent)
    : QAbstractButton(parent), _onPressed(std::move(onPressed)), _isHoverEnabled(isHoverEnabled)
{
    setText(text);
    setFont(appFont(16, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
}

QSize HoverButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The padding counts twice, for left and right. A text 60 wide and 20 high gives 92 by 40,
    // because 20 + 16 = 36 is below the least height; a height of 30 gives 46.
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, std::max(leastHeight, metrics.height() + 16)};
}

void HoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (_isHovered)
        painter.fillRect(rect(), hoverColour);
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!_isHoverEnabled)
        return;
    _isHovered = true;
    update();
}

void HoverButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (!_isHoverEnabled)
        return;
    _isHovered = false;
    update();
}
