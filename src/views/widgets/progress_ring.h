#pragma once

#include <QVariantAnimation>
#include <QWidget>

// A ring in the accent colour that turns while something is on its way (the conversation list
// while it loads); it turns only while it is shown.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation _turn;
};
