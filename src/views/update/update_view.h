#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

class QTimer;
class UpdateViewModel;

// The install button: accent blue, "설치하기", or a white spinning ring and no reaction while
// an update runs, so two updates never overlap.
class UpdateButtonWidget : public QAbstractButton {
    Q_OBJECT
public:
    explicit UpdateButtonWidget(UpdateViewModel* viewModel, QWidget* parent = nullptr);

    bool isSpinnerShown() const { return _isLoading; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();

    UpdateViewModel* _viewModel;
    QTimer* _spinnerTimer;
    bool _isLoading = false;
    int _spinnerAngle = 0;
};

// The line under the button: the failure text in red, or nothing at all.
class UpdateResultWidget : public QLabel {
    Q_OBJECT
public:
    explicit UpdateResultWidget(UpdateViewModel* viewModel, QWidget* parent = nullptr);

private:
    void _rebuild();

    UpdateViewModel* _viewModel;
};

// The only screen of a program too old to run: says so, and offers the installation.
class UpdateView : public QWidget {
    Q_OBJECT
public:
    explicit UpdateView(UpdateViewModel* viewModel, QWidget* parent = nullptr);

    UpdateButtonWidget* button() const { return _button; }
    UpdateResultWidget* result() const { return _result; }

private:
    UpdateButtonWidget* _button;
    UpdateResultWidget* _result;
};
