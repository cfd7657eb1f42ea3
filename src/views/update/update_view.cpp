/*
 * Lays out the screen that asks for an update and shows how the update goes. A click on the
 * install button adds an UpdateEvent to the view model; its stateChanged signal then makes the
 * button and the result line each read the state again, without knowing of one another. Loading
 * turns the button into a spinner, a failure fills the result line, and any other status shows the
 * plain button and no text. Both widgets keep a plain pointer to the view model, which must stay
 * valid as long as they are in use.
 */
#include "views/update/update_view.h"

#include "core/fire_and_forget.h"
#include "platform/assets.h"
#include "platform/open_url.h"
#include "services/config.h"
#include "viewmodels/update_view_model.h"
#include "views/widgets/app_font.h"
#include "views/widgets/scrolling_page.h"
#include "views/widgets/theme.h"
#include "views/widgets/white_background.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTimer>

namespace {

const QString grey = QStringLiteral("#717171");
// At 6 degrees every 16 ms a full turn takes 60 steps, or about 960 ms.
constexpr int spinnerStepMs = 16;
constexpr int spinnerStepDegrees = 6;

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QString& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(appFont(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Renders an SVG at the screen's real resolution. The size is in logical pixels: 20 x 20 at a
// ratio of 2 makes a 40 x 40 pixmap. Because the ratio is set before the painter is opened, the
// drawing below still uses the logical 20 x 20.
QPixmap svgPixmap(const QString& path, QSize size, qreal pixelRatio)
{
    QPixmap pixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new QPixmap holds undefined pixels, so it is cleared before the picture is drawn over it.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// A centred row of a picture and a text.
QWidget* pictureRow(QWidget* picture, QLabel* text, QWidget* parent)
{
    // The equal stretches on both sides keep the pair in the middle at any width. Adding the two
    // widgets to the layout makes the row their parent.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    layout->addWidget(picture);
    layout->addWidget(text);
    layout->addStretch();
    return row;
}

// The support link: the whole row opens the KakaoTalk chat.
class SupportLink : public QWidget {
public:
    explicit SupportLink(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("supportLink"));
        // The row is pressed as a whole; its label and picture are only what it shows.
        setAccessibleName(QStringLiteral("카톡으로 문의하기"));
        setCursor(Qt::PointingHandCursor);
        // Our own artwork is vector, so the KakaoTalk mark is an SVG like the login screen's.
        auto* icon = new QLabel(this);
        icon->setPixmap(svgPixmap(QStringLiteral(":/assets/icons/kakao.svg"), QSize(20, 20), devicePixelRatioF()));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pictureRow(icon, textLabel(QStringLiteral("카톡으로 문의하기"), 14, QFont::Normal, grey, this), this));
    }

protected:
    // Acts on release, and only if the left button is let go inside the row, so dragging off it
    // cancels. The labels ignore mouse events, which is how a release over the text or picture
    // gets here.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            fireAndForget(openUrl(Config::kakaoChatUrl()), QStringLiteral("openUrl failed: "));
    }
};

}  // namespace

UpdateButtonWidget::UpdateButtonWidget(UpdateViewModel* viewModel, QWidget* parent)
    : QAbstractButton(parent), _viewModel(viewModel), _spinnerTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("installButton"));
    setText(QStringLiteral("설치하기"));
    setFont(appFont(18, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    _spinnerTimer->setInterval(spinnerStepMs);
    // Each tick only moves the angle on and asks for a repaint; the remainder keeps it between 0
    // and 359.
    connect(_spinnerTimer, &QTimer::timeout, this, [this] {
        _spinnerAngle = (_spinnerAngle + spinnerStepDegrees) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { _viewModel->add(UpdateEvent{}); });
    connect(_viewModel, &ViewModelBase::stateChanged, this, &UpdateButtonWidget::_rebuild);
    // Takes over the state as it is now, since stateChanged reports only later changes.
    _rebuild();
}

QSize UpdateButtonWidget::sizeHint() const
{
    return {320, 56};
}

// Follows the view model's status. A disabled button emits no clicked signal, so no further
// UpdateEvent is added from here while one is loading. The timer runs only during that time, which
// spares repaints when there is nothing to turn.
void UpdateButtonWidget::_rebuild()
{
    _isLoading = _viewModel->state()->status == UpdateStatus::loading;
    setEnabled(!_isLoading);
    if (_isLoading)
        _spinnerTimer->start();
    else
        _spinnerTimer->stop();
    update();
}

void UpdateButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent);
    painter.drawRoundedRect(rect(), 8, 8);
    if (_isLoading) {
        const int diameter = 24;
        QRectF ring(0, 0, diameter, diameter);
        // The conversion to QRectF gives the true middle: for 320 x 56 that is (160, 28), where
        // the integer QRect would give (159, 27).
        ring.moveCenter(QRectF(rect()).center());
        // The arc spans 270 degrees and leaves a quarter open, which makes the turning visible.
        // Positive angles run counter-clockwise in Qt, so the negated start angle turns the ring
        // clockwise.
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree.
        painter.drawArc(ring, -_spinnerAngle * 16, 270 * 16);
        return;
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

UpdateResultWidget::UpdateResultWidget(UpdateViewModel* viewModel, QWidget* parent) : QLabel(parent), _viewModel(viewModel)
{
    setObjectName(QStringLiteral("updateResult"));
    setFont(appFont(16, QFont::Normal));
    setStyleSheet(QStringLiteral("color: #FF0000; background: transparent;"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // The room of the longest message (two lines) is kept while there is none, so the
    // screen's centred content does not jump up when one appears.
    setMinimumHeight(2 * QFontMetrics(font()).lineSpacing());
    connect(_viewModel, &ViewModelBase::stateChanged, this, &UpdateResultWidget::_rebuild);
    _rebuild();
}

// Any status but failed clears the text, so an old failure disappears when a new attempt starts. A
// failure without a message also leaves the line empty.
void UpdateResultWidget::_rebuild()
{
    const auto state = _viewModel->state();
    const bool isFailed = state->status == UpdateStatus::failed;
    setText(isFailed ? state->message.value_or(QString()) : QString());
}

UpdateView::UpdateView(UpdateViewModel* viewModel, QWidget* parent) : QWidget(parent)
{
    loadAssets();
    setObjectName(QStringLiteral("updateView"));
    fillWhite(this);

    auto* page = new QWidget;
    auto* logo = new QLabel(page);
    logo->setPixmap(svgPixmap(QStringLiteral(":/assets/icons/logo.svg"), QSize(28, 28), devicePixelRatioF()));

    _button = new UpdateButtonWidget(viewModel, page);
    _result = new UpdateResultWidget(viewModel, page);

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->addWidget(scrollingPage(page, this));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 24);
    layout->setSpacing(0);
    layout->addWidget(pictureRow(logo, textLabel(QStringLiteral("토바넬"), 18, QFont::DemiBold, QStringLiteral("#000000"), page), page));
    layout->addSpacing(4);
    layout->addWidget(textLabel(QStringLiteral("온라인 중개보조 AI 토바넬"), 14, QFont::Normal, grey, page));
    // This stretch and the equal one after the result line share the spare height, so the message
    // and button sit midway between the heading and the support link.
    layout->addStretch(1);
    layout->addWidget(textLabel(QStringLiteral("앱 업데이트 필요"), 28, QFont::Bold, QStringLiteral("#000000"), page));
    layout->addSpacing(12);
    layout->addWidget(textLabel(QStringLiteral("앱 업데이트가 필요합니다.\n최신 버전을 설치하여 사용하세요."), 16, QFont::Medium, grey, page));
    layout->addSpacing(32);
    layout->addWidget(_button);
    layout->addSpacing(12);
    layout->addWidget(_result);
    layout->addStretch(1);
    layout->addWidget(new SupportLink(page));
}
