#pragma once

#include "core/navigator.h"
#include "viewmodels/login_view_model.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in form. It forwards what is typed to the login view model, starts its login from
// the button or Enter in either box, shows its message, and on success gives its place to the
// notification screen for the signed-in agent (then remembers or forgets the ID).
class LoginView : public QWidget {
    Q_OBJECT
public:
    LoginView(LoginViewModel& viewModel, std::shared_ptr<Navigator> navigator, QWidget* parent = nullptr);

    QLineEdit* userIdBox() const { return _userId; }
    QLineEdit* passwordBox() const { return _password; }
    QCheckBox* rememberBox() const { return _remember; }
    QPushButton* loginButton() const { return _loginButton; }
    QLabel* messageLabel() const { return _message; }
    bool rememberUserId() const;
    // True once the remembered ID has been looked up (and filled in, when there is one).
    bool isOpened() const { return _isOpened; }

private:
    QCoro::Task<> _initializeUserId();
    void _login();
    void _onStateChanged();

    QPointer<LoginViewModel> _viewModel;
    std::shared_ptr<Navigator> _navigator;
    QLineEdit* _userId = nullptr;
    QLineEdit* _password = nullptr;
    QCheckBox* _remember = nullptr;
    QLabel* _message = nullptr;
    QPushButton* _loginButton = nullptr;
    bool _isOpened = false;
};
