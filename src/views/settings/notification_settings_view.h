#pragma once

#include "core/navigator.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class NotificationSettings;
class QCheckBox;
class QComboBox;

// "알림 설정": the agent's choices about being told, each stored and in effect the moment it
// changes. A back arrow returns to the conversations.
class NotificationSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("알림 설정");

    NotificationSettingsView(NotificationSettings& settings, std::shared_ptr<Navigator> navigator, QWidget* parent = nullptr);

    QComboBox* reminderChoice() const { return _reminder; }
    QCheckBox* quietHoursSwitch() const { return _quietHours; }
    QComboBox* quietStartChoice() const { return _quietStart; }
    QComboBox* quietEndChoice() const { return _quietEnd; }
    QCheckBox* soundSwitch() const { return _sound; }
    QCheckBox* doNotDisturbSwitch() const { return _doNotDisturb; }

    // The texts of the reminder choice, in the order of NotificationSettings::reminderChoices.
    static QString reminderText(int minutes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _makeAppBar();
    QComboBox* _makeTimeChoice(const QString& accessibleName);
    void _showSettings();
    void _goBack();

    QPointer<NotificationSettings> _settings;
    std::shared_ptr<Navigator> _navigator;
    QComboBox* _reminder = nullptr;
    QCheckBox* _quietHours = nullptr;
    QComboBox* _quietStart = nullptr;
    QComboBox* _quietEnd = nullptr;
    QCheckBox* _sound = nullptr;
    QCheckBox* _doNotDisturb = nullptr;
};
