/*
 * Looks up deployment settings by name: an environment variable wins, then the table built into
 * the program, and a name found in neither ends the process. The named getters all go through that
 * one lookup, and four of them first put the running environment's prefix on the name, so
 * development and production values can stand side by side. Nothing is cached, so a changed
 * variable shows at the next call.
 */
#include "services/config.h"

#include "build_info.h"

#include <QtGlobal>

QString Config::setting(const QString& name)
{
    // In production loginUrl() asks for PROD_LOGIN_URL, so the variable read here is
    // TOVANEL_PROD_LOGIN_URL. A variable that is set but empty still counts as an override.
    const QByteArray variable = "TOVANEL_" + name.toLatin1();
    if (qEnvironmentVariableIsSet(variable.constData()))
        return qEnvironmentVariable(variable.constData());
    for (const auto& [settingName, builtIn] : build_info::settings) {
        if (settingName == name)
            return builtIn;
    }
    qFatal("unknown setting %s", qPrintable(name));
}

Environment Config::environment()
{
    // Only the exact text "dev" selects development; "DEV" or any other text means production.
    return setting(QStringLiteral("ENVIRONMENT")) == QLatin1String("dev") ? Environment::dev : Environment::prod;
}

QString Config::_forEnvironment(const QString& name)
{
    const QString prefix = environment() == Environment::dev ? QStringLiteral("DEV_") : QStringLiteral("PROD_");
    return setting(prefix + name);
}

QString Config::realtorBaseUrl()
{
    return _forEnvironment(QStringLiteral("REALTOR_BASE_URL"));
}
QString Config::socketBaseUrl()
{
    return _forEnvironment(QStringLiteral("SOCKET_BASE_URL"));
}
QString Config::loginUrl()
{
    return _forEnvironment(QStringLiteral("LOGIN_URL"));
}
QString Config::adminUrl()
{
    return _forEnvironment(QStringLiteral("ADMIN_URL"));
}
QString Config::guideSiteUrl()
{
    return setting(QStringLiteral("GUIDE_SITE_URL"));
}
QString Config::kakaoChatUrl()
{
    return setting(QStringLiteral("KAKAO_CHAT_URL"));
}
QString Config::remoteConfigBaseUrl()
{
    return setting(QStringLiteral("REMOTE_CONFIG_BASE_URL"));
}
QString Config::remoteConfigProjectNumber()
{
    return setting(QStringLiteral("REMOTE_CONFIG_PROJECT_NUMBER"));
}
QString Config::remoteConfigScope()
{
    return setting(QStringLiteral("REMOTE_CONFIG_SCOPE"));
}
QString Config::credentialsFile()
{
    return setting(QStringLiteral("CREDENTIALS_FILE"));
}
QString Config::installerPublisher()
{
    return setting(QStringLiteral("INSTALLER_PUBLISHER"));
}
QString Config::installerFolder()
{
    return setting(QStringLiteral("INSTALLER_FOLDER"));
}
QString Config::trustStoreCaFile()
{
    return setting(QStringLiteral("TRUST_STORE_CA_FILE"));
}

std::chrono::milliseconds Config::reminderMinute()
{
    // Fractions allowed, so a test's minute can last a tenth of a second.
    bool ok = false;
    const double seconds = setting(QStringLiteral("REMINDER_MINUTE_SECONDS")).toDouble(&ok);
    // Written as !(seconds > 0) so that "nan", which parses as a number, falls back to a minute
    // too. "0.1" gives 100 ms; "0" and "3601" give a minute.
    if (!ok || !(seconds > 0) || seconds > 3600)
        return std::chrono::minutes(1);
    return std::chrono::milliseconds(qint64(seconds * 1000));
}
