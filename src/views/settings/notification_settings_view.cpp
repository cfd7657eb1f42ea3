/*
 * Shows the notification choices as a form and keeps it in step with a NotificationSettings object
 * in both directions. A choice made here calls a setter at once, and the object's changed signal
 * runs _showSettings, which reads every value back into the controls. The combo boxes report only
 * what the user picks, while the check boxes also report changes made by code, so that round trip
 * ends because the settings ignore a value they already hold.
 */
#include "views/settings/notification_settings_view.h"

#include "platform/assets.h"
#include "services/notification_settings.h"
#include "views/widgets/app_bar_button.h"
#include "views/widgets/app_font.h"
#include "views/widgets/page_combo_box.h"
#include "views/widgets/scrolling_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTime>

namespace {

constexpr int appBarHeight = 56;
// Used both to fill the time boxes and to look a stored time up in them, so the strings match
// exactly: half past nine is "09:30" in both places.
const QString timeFormat = QStringLiteral("HH:mm");

// Reads the item's data, the string that _makeTimeChoice stored there. With nothing selected the
// data is empty and the result is an invalid QTime.
QTime chosenTime(const QComboBox* choice)
{
    return QTime::fromString(choice->currentData().toString(), timeFormat);
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(appFont(16, QFont::DemiBold));
    return label;
}

QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(appFont(13, QFont::Normal));
    label->setStyleSheet(QStringLiteral("color: #717171;"));
    label->setWordWrap(true);
    return label;
}

// A row of a label and the control it names, so a screen reader reads them together.
QWidget* labelledRow(const QString& text, QWidget* control, QWidget* parent)
{
    // The control may arrive with another parent; adding it to this row's layout makes the row its
    // parent.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, row);
    label->setFont(appFont(15, QFont::Normal));
    label->setBuddy(control);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

QCheckBox* switchBox(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setFont(appFont(15, QFont::Normal));
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

}  // namespace

// Zero means no reminder and has its own word; any other value is followed by the unit, so 10
// gives "10분".
QString NotificationSettingsView::reminderText(int minutes)
{
    return minutes == 0 ? QStringLiteral("끄기") : QStringLiteral("%1분").arg(minutes);
}

NotificationSettingsView::NotificationSettingsView(NotificationSettings& settings, std::shared_ptr<Navigator> navigator, QWidget* parent)
    : QWidget(parent), _settings(&settings), _navigator(std::move(navigator))
{
    loadAssets();
    // Waits until the embedded font weights are registered, so the labels made below are measured
    // and drawn with them.
    loadAppFonts();
    setObjectName(QStringLiteral("notificationSettingsView"));
    setAccessibleName(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_makeAppBar());

    auto* body = new QWidget(this);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(24, 16, 24, 24);
    form->setSpacing(10);
    // The bar with the way back stays put; the choices below it scroll on a short screen.
    column->addWidget(scrollingPage(body, this), 1);

    form->addWidget(sectionTitle(QStringLiteral("다시 알림"), body));
    _reminder = new PageComboBox(body);
    _reminder->setObjectName(QStringLiteral("reminderInterval"));
    _reminder->setAccessibleName(QStringLiteral("읽지 않은 문의 다시 알림 간격"));
    // Each item carries its minutes as data, so the stored value is found and read back without
    // parsing the text.
    for (const int minutes : NotificationSettings::reminderChoices)
        _reminder->addItem(reminderText(minutes), minutes);
    form->addWidget(labelledRow(QStringLiteral("읽지 않은 문의 다시 알림"), _reminder, body));
    form->addWidget(hint(QStringLiteral("읽지 않은 문의가 있으면 정한 간격마다 최대 3번 다시 알려 드려요."), body));
    // QComboBox emits activated only when the user picks an item, so setCurrentIndex in
    // _showSettings does not write back to the settings. The settings object is the context of the
    // connection, which therefore ends with it, and the captured reference is not used afterwards.
    connect(_reminder, &QComboBox::activated, &settings, [this, &settings] { settings.setReminderMinutes(_reminder->currentData().toInt()); });

    form->addSpacing(12);
    form->addWidget(sectionTitle(QStringLiteral("방해 금지 시간"), body));
    _quietHours = switchBox(QStringLiteral("매일 방해 금지 시간 사용"), body);
    _quietHours->setObjectName(QStringLiteral("quietHours"));
    form->addWidget(_quietHours);
    // Unlike activated, toggled also fires when setChecked changes the box from code, so this
    // setter is called during _showSettings too.
    connect(_quietHours, &QCheckBox::toggled, &settings, &NotificationSettings::setQuietHoursOn);
    _quietStart = _makeTimeChoice(QStringLiteral("방해 금지 시작 시각"));
    _quietStart->setObjectName(QStringLiteral("quietStart"));
    form->addWidget(labelledRow(QStringLiteral("시작"), _quietStart, body));
    connect(_quietStart, &QComboBox::activated, &settings, [this, &settings] { settings.setQuietStart(chosenTime(_quietStart)); });
    _quietEnd = _makeTimeChoice(QStringLiteral("방해 금지 종료 시각"));
    _quietEnd->setObjectName(QStringLiteral("quietEnd"));
    form->addWidget(labelledRow(QStringLiteral("종료"), _quietEnd, body));
    connect(_quietEnd, &QComboBox::activated, &settings, [this, &settings] { settings.setQuietEnd(chosenTime(_quietEnd)); });
    _doNotDisturb = switchBox(QStringLiteral("지금부터 방해 금지 (직접 끌 때까지)"), body);
    _doNotDisturb->setObjectName(QStringLiteral("doNotDisturb"));
    form->addWidget(_doNotDisturb);
    connect(_doNotDisturb, &QCheckBox::toggled, &settings, &NotificationSettings::setDoNotDisturb);
    form->addWidget(
        hint(QStringLiteral("방해 금지 중에는 알림 없이 목록과 개수만 바뀌고, 끝나면 그동안 받은 문의를 한 번에 알려 드려요."), body));

    form->addSpacing(12);
    form->addWidget(sectionTitle(QStringLiteral("알림 소리"), body));
    _sound = switchBox(QStringLiteral("알림 소리 켜기"), body);
    _sound->setObjectName(QStringLiteral("sound"));
    form->addWidget(_sound);
    connect(_sound, &QCheckBox::toggled, &settings, &NotificationSettings::setSoundOn);
    form->addStretch(1);

    // The tray's "방해 금지" changes the same choice while this screen is open.
    connect(&settings, &NotificationSettings::changed, this, &NotificationSettingsView::_showSettings);
    // Comes last because _showSettings uses all six controls, which have to exist by then.
    _showSettings();
}

QWidget* NotificationSettingsView::_makeAppBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(appBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 20, 0);
    row->setSpacing(4);
    auto* back = appBarButton(QStringLiteral("backButton"), QStringLiteral(":/assets/icons/arrow_back.svg"), QStringLiteral("뒤로"), true, bar);
    connect(back, &QPushButton::clicked, this, &NotificationSettingsView::_goBack);
    row->addWidget(back);
    auto* heading = new QLabel(title, bar);
    heading->setFont(appFont(18, QFont::DemiBold));
    row->addWidget(heading);
    row->addStretch(1);
    return bar;
}

QComboBox* NotificationSettingsView::_makeTimeChoice(const QString& accessibleName)
{
    auto* choice = new PageComboBox(this);
    choice->setAccessibleName(accessibleName);
    choice->setMaxVisibleItems(12);
    // Covers one day from 00:00 and stops before 24:00; a step of 30 would give 48 items, the last
    // "23:30". Minute 570 becomes 9 hours and 30 minutes, shown as "09:30", and the same string is
    // stored as the item's data.
    for (int minutes = 0; minutes < 24 * 60; minutes += NotificationSettings::quietStepMinutes) {
        const QString text = QTime(minutes / 60, minutes % 60).toString(timeFormat);
        choice->addItem(text, text);
    }
    return choice;
}

// Copies the settings into the controls, at construction and again after each change. findData
// gives -1 for a value that is not among the items, and the box then shows no selection.
void NotificationSettingsView::_showSettings()
{
    // The QPointer is null once the settings object has been destroyed; the controls then keep
    // what they last showed.
    if (!_settings)
        return;
    // The switches hand back the values shown here; the settings ignore a value they hold.
    _reminder->setCurrentIndex(_reminder->findData(_settings->reminderMinutes()));
    _quietHours->setChecked(_settings->isQuietHoursOn());
    _quietStart->setCurrentIndex(_quietStart->findData(_settings->quietStart().toString(timeFormat)));
    _quietEnd->setCurrentIndex(_quietEnd->findData(_settings->quietEnd().toString(timeFormat)));
    // The two times can be changed only while quiet hours are on, but they stay visible when off.
    _quietStart->setEnabled(_settings->isQuietHoursOn());
    _quietEnd->setEnabled(_settings->isQuietHoursOn());
    _sound->setChecked(_settings->isSoundOn());
    _doNotDisturb->setChecked(_settings->isDoNotDisturb());
}

void NotificationSettingsView::_goBack()
{
    if (_navigator)
        _navigator->pop();
}

// Escape and Alt+Left both go back. The modifiers are compared for equality, so Alt+Shift+Left
// does not count. Other keys go to QWidget, which ignores them and so lets them travel on to the
// parent.
void NotificationSettingsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        _goBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotificationSettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
