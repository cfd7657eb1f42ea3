/*
 * Builds a window's caption out of ordinary widgets and stacks the given screen below it. The
 * buttons and the bar act on whatever top-level window holds the wrapper, looked up at the time of
 * the event. A drag passes from press to move to release: the press records the starting points,
 * the first move decides who moves the window, and the release clears the state.
 */
#include "views/widgets/title_bar_wrapper_widget.h"

#include "platform/assets.h"
#include "services/window_service.h"
#include "views/widgets/app_font.h"
#include "views/widgets/white_background.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWindow>

namespace {

constexpr QSize buttonSize{46, 36};
constexpr int glyphSize = 16;
constexpr int iconSize = 20;

// One window button: a black glyph on a cell that takes its colour while the pointer is over
// it. The button draws no hover or press highlight of its own.
class WindowButton : public QAbstractButton {
public:
    WindowButton(const QString& name, const QString& spokenName, const QString& glyph, QColor hoverColour, QWidget* parent)
        : QAbstractButton(parent), _glyph(glyph), _hoverColour(hoverColour)
    {
        setObjectName(name);
        // A glyph alone says nothing to a screen reader.
        setAccessibleName(spokenName);
        setFixedSize(buttonSize);
        // Clicking a window button leaves the keyboard focus where it was in the screen below.
        setFocusPolicy(Qt::NoFocus);
    }

    bool isHovered() const { return _isHovered; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (_isHovered)
            painter.fillRect(rect(), _hoverColour);
        QRectF glyph(0, 0, glyphSize, glyphSize);
        // Centres the glyph in the cell: 46 by 36 with a 16 px glyph leaves 15 px at each side and
        // 10 px above and below.
        glyph.moveCenter(QRectF(rect()).center());
        _glyph.render(&painter, glyph);
    }

    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        _isHovered = true;
        update();
    }

    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        _isHovered = false;
        update();
    }

private:
    QSvgRenderer _glyph;
    QColor _hoverColour;
    bool _isHovered = false;
};

// The bar drags the window: the system move where the platform offers one, otherwise we
// follow the pointer ourselves.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("titleBar")); }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        _isPressed = true;
        _isFollowing = false;
        // Both starting points are in screen coordinates. Positions relative to the bar would
        // shift as the window moves under the pointer.
        _pressedAt = event->globalPosition().toPoint();
        _windowAt = window()->pos();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!_isPressed || !(event->buttons() & Qt::LeftButton))
            return QWidget::mouseMoveEvent(event);
        event->accept();
        // A full-screen window stays put, but the press is kept and the event counts as handled.
        if (window()->isFullScreen())
            return;
        // The system move is tried on the first move of a drag, not on the press, so a plain click
        // never starts one. Once it has been refused, this flag keeps the rest of the drag from
        // asking again.
        if (!_isFollowing) {
            QWindow* handle = window()->windowHandle();
            if (handle && handle->startSystemMove()) {
                // The window manager moves the window from here on and swallows the release.
                _isPressed = false;
                return;
            }
            _isFollowing = true;
        }
        // Works from the starting points rather than from the last step, so no error adds up. A
        // window at (100, 50), pressed at (300, 60) with the pointer now at (320, 75), goes to
        // (120, 65).
        window()->move(_windowAt + event->globalPosition().toPoint() - _pressedAt);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            _isPressed = _isFollowing = false;
        QWidget::mouseReleaseEvent(event);
    }

    // A double click on a caption usually maximises; this bar does nothing on it.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    bool _isPressed = false;
    bool _isFollowing = false;
    QPoint _pressedAt;
    QPoint _windowAt;
};

}  // namespace

TitleBarWrapperWidget::TitleBarWrapperWidget(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    loadAssets();
    fillWhite(this);

    auto* bar = new TitleBar(this);
    bar->setFixedHeight(buttonSize.height());
    auto* icon = new QLabel(bar);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(iconSize, iconSize);
    // The pixel ratio keeps the icon sharp on a scaled screen: at ratio 2 a 20 px icon is drawn
    // from up to 40 by 40 pixels.
    icon->setPixmap(QIcon(WindowService::normalIcon).pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    auto* title = new QLabel(WindowService::windowTitle, bar);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(appFont(16, QFont::Normal));
    title->setStyleSheet(QStringLiteral("color: black"));

    auto* minimize = new WindowButton(QStringLiteral("minimize"), QStringLiteral("최소화"),
                                      QStringLiteral(":/assets/icons/title-bar-minimize.svg"), QColor(0xE0, 0xE0, 0xE0), bar);
    auto* maximize = new WindowButton(QStringLiteral("maximize"), QStringLiteral("최대화"),
                                      QStringLiteral(":/assets/icons/title-bar-maximize.svg"), QColor(0xE0, 0xE0, 0xE0), bar);
    auto* close = new WindowButton(QStringLiteral("close"), QStringLiteral("닫기"), QStringLiteral(":/assets/icons/title-bar-close.svg"),
                                   QColor(0xFF, 0xCD, 0xD2), bar);
    _minimize = minimize;
    _maximize = maximize;
    _close = close;

    auto* barLayout = new QHBoxLayout(bar);
    // Only the left side has a margin, so the close button reaches the right edge of the bar.
    barLayout->setContentsMargins(12, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(icon);
    barLayout->addSpacing(8);
    barLayout->addWidget(title);
    // Takes up the spare width, which keeps the title at the left and the buttons at the right.
    barLayout->addStretch(1);
    barLayout->addWidget(minimize);
    barLayout->addWidget(maximize);
    barLayout->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // Without a child only the bar is laid out. With one, the stretch gives the child all the
    // height the fixed bar leaves.
    if (_child)
        layout->addWidget(_child, 1);

    connect(minimize, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    // The state is read from the window at each click, so the button still does the right thing
    // after the window was maximised or restored by other means.
    connect(maximize, &QAbstractButton::clicked, this, [this] {
        if (window()->isMaximized())
            window()->showNormal();
        else
            window()->showMaximized();
    });
    // Hiding keeps everything running; the tray icon brings the window back.
    connect(close, &QAbstractButton::clicked, this, [this] { WindowService::hideToTray(window()); });
}

bool TitleBarWrapperWidget::isMinimizeHovered() const
{
    // The cast holds because the constructor stores only WindowButton objects in these three
    // members; the header knows them just by their base class.
    return static_cast<WindowButton*>(_minimize)->isHovered();
}

bool TitleBarWrapperWidget::isMaximizeHovered() const
{
    return static_cast<WindowButton*>(_maximize)->isHovered();
}

bool TitleBarWrapperWidget::isCloseHovered() const
{
    return static_cast<WindowButton*>(_close)->isHovered();
}
