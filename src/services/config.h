#pragma once

#include <QString>

#include <chrono>

enum class Environment { prod, dev };

// Deployment settings compiled in at build time. Each can be overridden at run time by the
// environment variable TOVANEL_<NAME>, which is how tests and the demo reach loopback peers.
class Config {
public:
    static Environment environment();

    // Base URLs of the running environment.
    static QString realtorBaseUrl();
    static QString socketBaseUrl();
    static QString loginUrl();
    static QString adminUrl();

    static QString guideSiteUrl();
    static QString kakaoChatUrl();
    static QString remoteConfigBaseUrl();
    static QString remoteConfigProjectNumber();
    static QString remoteConfigScope();
    static QString credentialsFile();
    static QString installerPublisher();
    static QString installerFolder();
    static QString trustStoreCaFile();
    // How long one minute of the reminder interval lasts: a minute, shorter in tests.
    static std::chrono::milliseconds reminderMinute();

    // The value of one setting by its NAME, override first.
    static QString setting(const QString& name);

private:
    static QString _forEnvironment(const QString& name);
};
