#include "app/splash_view.h"

#include "views/widgets/white_background.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace {

// The standard "ease in" of the design guidelines, cubic-bezier(0.42, 0, 1, 1); Qt's own
// InCubic starts flatter.
QEasingCurve easeIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace

SplashView::SplashView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splashView"));
    fillWhite(this);

    auto* logo = new QSvgWidget(QStringLiteral(":/assets/icons/logo.svg"), this);
    logo->setFixedSize(logoSize, logoSize);
    auto* opacity = new QGraphicsOpacityEffect(logo);
    opacity->setOpacity(0.0);
    logo->setGraphicsEffect(opacity);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo, 0, Qt::AlignCenter);

    // A child of the screen, so it goes when the screen goes.
    _fadeIn = new QPropertyAnimation(opacity, "opacity", this);
    _fadeIn->setDuration(fadeInMs);
    _fadeIn->setStartValue(0.0);
    _fadeIn->setEndValue(1.0);
    _fadeIn->setEasingCurve(easeIn());
    _fadeIn->start();
}

qreal SplashView::logoOpacity() const
{
    return static_cast<const QGraphicsOpacityEffect*>(_fadeIn->targetObject())->opacity();
}
