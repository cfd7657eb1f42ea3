#pragma once

#include <QAbstractButton>

#include <functional>

// A full-width text button that lights up grey under the pointer (when hover is enabled).
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(const QString& text, std::function<void()> onPressed, bool isHoverEnabled, QWidget* parent = nullptr);

    bool isHoverEnabled() const { return _isHoverEnabled; }
    bool isHovered() const { return _isHovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> _onPressed;
    bool _isHoverEnabled;
    bool _isHovered = false;
};
