#include "views/login/login_view.h"

#include "core/fire_and_forget.h"
#include "core/route_names.h"
#include "platform/assets.h"
#include "platform/open_url.h"
#include "services/config.h"
#include "views/widgets/app_font.h"
#include "views/widgets/scrolling_page.h"
#include "views/widgets/theme.h"
#include "views/widgets/white_background.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>

namespace {

const QColor grey(0x71, 0x71, 0x71);
constexpr int formWidth = 380;
constexpr int buttonHeight = 42;
constexpr int boxHeight = 48;

// Text with a picture beside it that opens a page when pressed: the help link (picture after
// the text) and the KakaoTalk link (picture before it).
class PictureLink : public QAbstractButton {
public:
    enum class Side { before, after };

    PictureLink(const QString& text, const QString& picture, QSize pictureSize, Side side, QFont font, QColor colour, QWidget* parent)
        : QAbstractButton(parent), _picture(picture), _pictureSize(pictureSize), _side(side), _colour(colour)
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    // Text 100 pixels wide with a 16 pixel picture asks for 100 + 6 + 16 = 122; the taller of the
    // two sets the height.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + spacing + _pictureSize.width(), std::max(metrics.height(), _pictureSize.height())};
    }

protected:
    // Centres text and picture as one block by measuring with sizeHint again. In a widget 142
    // wide, a block of 122 starts at 10; with the picture after 100 pixels of text, it lands at 10
    // + 100 + 6 = 116.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        const int left = (width() - sizeHint().width()) / 2;
        QRectF picture(QPointF(0, 0), QSizeF(_pictureSize));
        QRect words(0, 0, textWidth, height());
        if (_side == Side::before) {
            // Dividing by 2.0 keeps half pixels: a picture 16 high in a widget 19 high starts at
            // 1.5.
            picture.moveTo(left, (height() - _pictureSize.height()) / 2.0);
            words.moveLeft(left + _pictureSize.width() + spacing);
        } else {
            words.moveLeft(left);
            picture.moveTo(left + textWidth + spacing, (height() - _pictureSize.height()) / 2.0);
        }
        _picture.render(&painter, picture);
        painter.setFont(font());
        painter.setPen(_colour);
        painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // Both sizeHint and paintEvent count this gap, so a change here keeps the measured and the
    // painted widths equal.
    static constexpr int spacing = 6;
    QSvgRenderer _picture;
    QSize _pictureSize;
    Side _side;
    QColor _colour;
};

QLineEdit* makeBox(const QString& hint, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setPlaceholderText(hint);
    box->setFrame(false);
    box->setFont(appFont(16, QFont::Normal));
    box->setFixedHeight(boxHeight);
    // No frame: the box is a pale field of its own. "•" for each hidden character.
    box->setStyleSheet(QStringLiteral("QLineEdit { background: #F4F6F8; border: none; border-radius: 8px; padding: 0 16px;"
                                      " color: #222222; lineedit-password-character: 8226; }"));
    return box;
}

QPushButton* makeButton(const QString& text, const QString& style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(appFont(16, QFont::DemiBold));
    button->setFixedHeight(buttonHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

void openPage(const QString& address)
{
    // The click handler returns at once; nobody waits for the page to open.
    fireAndForget(openUrl(address), QStringLiteral("openUrl: "));
}

}  // namespace

LoginView::LoginView(LoginViewModel& viewModel, std::shared_ptr<Navigator> navigator, QWidget* parent)
    : QWidget(parent), _viewModel(&viewModel), _navigator(std::move(navigator))
{
    loadAssets();
    loadAppFonts();
    setObjectName(QStringLiteral("loginView"));
    fillWhite(this);

    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto* form = new QWidget(page);
    form->setFixedWidth(formWidth);
    outer->addWidget(form);
    outer->addStretch(1);
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->addWidget(scrollingPage(page, this));

    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 28, 0, 20);
    column->setSpacing(0);

    // Brand
    auto* logo = new QSvgWidget(QStringLiteral(":/assets/icons/logo.svg"), form);
    logo->setFixedSize(48, 48);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* banner = new QLabel(QStringLiteral("카벤 부동산 X 토바넬에서 더 많은 유저를 만나보세요"), form);
    banner->setFont(appFont(16, QFont::Normal));
    banner->setStyleSheet(QStringLiteral("color: #717171;"));
    banner->setAlignment(Qt::AlignCenter);
    column->addWidget(banner);
    column->addStretch(2);

    // Form
    auto* bell = new QSvgWidget(QStringLiteral(":/assets/icons/bell.svg"), form);
    bell->setFixedSize(42, 42);
    column->addWidget(bell);
    column->addSpacing(12);
    auto* heading = new QLabel(QStringLiteral("집 찾는 고객 알림 관리"), form);
    heading->setFont(appFont(28, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: #111111;"));
    column->addWidget(heading);
    column->addSpacing(24);

    // The boxes have no label beside them; the hint inside is not a name a screen reader keeps.
    _userId = makeBox(QStringLiteral("아이디를 입력해주세요"), form);
    _userId->setObjectName(QStringLiteral("userId"));
    _userId->setAccessibleName(QStringLiteral("아이디"));
    column->addWidget(_userId);
    column->addSpacing(10);
    _password = makeBox(QStringLiteral("비밀번호를 입력해주세요"), form);
    _password->setObjectName(QStringLiteral("password"));
    _password->setAccessibleName(QStringLiteral("비밀번호"));
    _password->setEchoMode(QLineEdit::Password);
    column->addWidget(_password);
    column->addSpacing(14);

    auto* options = new QHBoxLayout;
    options->setContentsMargins(0, 0, 0, 0);
    _remember = new QCheckBox(QStringLiteral("아이디 기억하기"), form);
    _remember->setObjectName(QStringLiteral("rememberUserId"));
    _remember->setFont(appFont(14, QFont::Normal));
    _remember->setCursor(Qt::PointingHandCursor);
    options->addWidget(_remember);
    options->addStretch(1);
    auto* help = new PictureLink(QStringLiteral("아이디 비밀번호 확인방법"), QStringLiteral(":/assets/icons/arrow_right.svg"), {16, 16},
                                 PictureLink::Side::after, appFont(14, QFont::Bold), Theme::accent, form);
    help->setObjectName(QStringLiteral("helpLink"));
    connect(help, &QAbstractButton::clicked, this, [] { openPage(Config::guideSiteUrl() + QStringLiteral("guide-notification-02")); });
    options->addWidget(help);
    column->addLayout(options);
    column->addSpacing(8);

    _message = new QLabel(form);
    _message->setObjectName(QStringLiteral("feedbackMessage"));
    _message->setFont(appFont(14, QFont::Normal));
    _message->setStyleSheet(QStringLiteral("color: #FF0000;"));
    _message->setWordWrap(true);
    // The gap keeps the height of one line of message, so the form does not jump when it shows.
    _message->setMinimumHeight(QFontMetrics(_message->font()).height() + 4);
    column->addWidget(_message);
    column->addSpacing(8);

    _loginButton = makeButton(QStringLiteral("로그인"),
                              QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; }"
                                             " QPushButton:pressed { background: %2; }")
                                  .arg(Theme::accent.name(), Theme::accentPressed.name()),
                              form);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    column->addWidget(_loginButton);
    column->addSpacing(10);
    auto* signUp = makeButton(QStringLiteral("중개사 회원 가입하기"),
                              QStringLiteral("QPushButton { color: #1D2A36; background: #E5F5FC; border: none; border-radius: 8px; }"
                                             " QPushButton:pressed { background: #D2EDF9; }"),
                              form);
    signUp->setObjectName(QStringLiteral("signUpButton"));
    connect(signUp, &QPushButton::clicked, this, [] { openPage(Config::loginUrl() + QStringLiteral("manager/sign-in")); });
    column->addWidget(signUp);
    column->addStretch(3);

    // Support
    auto* kakao = new PictureLink(QStringLiteral("카톡으로 문의하기"), QStringLiteral(":/assets/icons/kakao.svg"), {30, 30},
                                  PictureLink::Side::before, appFont(14, QFont::Normal), grey, form);
    kakao->setObjectName(QStringLiteral("kakaoLink"));
    connect(kakao, &QAbstractButton::clicked, this, [] { openPage(Config::kakaoChatUrl()); });
    column->addWidget(kakao, 0, Qt::AlignHCenter);

    connect(_userId, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_viewModel)
            _viewModel->add(UpdateUserIdEvent{text});
    });
    connect(_password, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_viewModel)
            _viewModel->add(UpdatePasswordEvent{text});
    });
    connect(_userId, &QLineEdit::returnPressed, this, &LoginView::_login);
    connect(_password, &QLineEdit::returnPressed, this, &LoginView::_login);
    connect(_loginButton, &QPushButton::clicked, this, &LoginView::_login);
    connect(&viewModel, &ViewModelBase::stateChanged, this, &LoginView::_onStateChanged);

    // A message from an earlier failure of this run stands until a new one replaces it.
    _message->setText(viewModel.feedbackMessage());
    fireAndForget(_initializeUserId(), QStringLiteral("LoginView._initializeUserId: "));
}

bool LoginView::rememberUserId() const
{
    return _remember->isChecked();
}

// Looks up the saved ID and fills the form with it. An empty result leaves both the box and the
// tick alone but still marks the screen as opened; without a view model it returns early and
// isOpened stays false.
QCoro::Task<> LoginView::_initializeUserId()
{
    // The screen can be closed while the lookup is suspended, so its widgets are touched only if
    // self is still set.
    QPointer self(this);
    QPointer<LoginViewModel> viewModel = _viewModel;
    if (!viewModel)
        co_return;
    const QString saved = co_await viewModel->loadSavedUserId();
    if (!self)
        co_return;
    if (!saved.isEmpty()) {
        _userId->setText(saved);
        _remember->setChecked(true);
    }
    _isOpened = true;
}

void LoginView::_login()
{
    // The result comes back as published states; nothing here waits for it.
    if (_viewModel)
        fireAndForget([](QCoro::Task<std::optional<QString>> login) -> QCoro::Task<> { co_await std::move(login); }(_viewModel->login()),
                      QStringLiteral("LoginViewModel.login: "));
}

void LoginView::_onStateChanged()
{
    if (!_viewModel)
        return;
    // Set on every state change, so a message that has become empty clears the one shown before.
    _message->setText(_viewModel->feedbackMessage());
    const auto state = _viewModel->state();
    if (state->status != LoginStatus::success)
        return;
    // The navigator may delete this screen while it replaces it: what comes after needs only
    // these copies.
    const QPointer<LoginViewModel> viewModel = _viewModel;
    // Read before navigating, because the checkbox goes away with this screen.
    const bool remember = rememberUserId();
    const std::shared_ptr<Navigator> navigator = _navigator;
    // Without an index the route gets an empty QVariant. Without a navigator the screen stays, yet
    // the ID is still saved or removed below.
    if (navigator)
        navigator->replaceWith(Routes::notification, state->userIdIndex ? QVariant(*state->userIdIndex) : QVariant());
    // Replacing the screen may have deleted the view model too; the local QPointer shows this
    // without reading a member.
    if (!viewModel)
        return;
    // Only a successful login reaches this point, so a mistyped ID from a failed attempt never
    // replaces the saved one. Signing in with the box unticked asks for the saved ID to be
    // removed.
    if (remember)
        viewModel->add(SaveUserIdEvent{});
    else
        viewModel->add(RemoveUserIdEvent{});
}
