#pragma once

#include <QWidget>

class QPropertyAnimation;

// What the window shows while the start-up work runs: the logo on white, fading in.
class SplashView : public QWidget {
    Q_OBJECT
public:
    static constexpr int logoSize = 80;
    static constexpr int fadeInMs = 2000;

    explicit SplashView(QWidget* parent = nullptr);

    // The logo's opacity now, from 0 to 1.
    qreal logoOpacity() const;

private:
    QPropertyAnimation* _fadeIn;
};
