#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

// The program's own links, tovanel-agent://…: what a click on a toast or one of its buttons
// asks of the program. Windows keeps them with its notifications and starts the program with
// one; the desktop entry does the same on Linux. They name a conversation, never a secret.
struct AppLink {
    enum class Action {
        // The conversation's page, as a click on its card opens it.
        openConversation,
        // The conversation read, with no page opened.
        markRead,
        // The window with the list (a reminder, a summary).
        showList,
    };

    static constexpr QLatin1StringView scheme{"tovanel-agent"};

    Action action = Action::showList;
    qint64 consultingId = 0;

    static AppLink openConversation(qint64 consultingId) { return {Action::openConversation, consultingId}; }
    static AppLink markRead(qint64 consultingId) { return {Action::markRead, consultingId}; }
    static AppLink showList() { return {Action::showList, 0}; }

    QString toString() const;
    // Exactly one of the forms toString makes; anything else is no link of ours.
    static std::optional<AppLink> parse(const QString& text);
    // Whether the text is in our scheme at all, well formed or not: what a command line
    // hands over as a link (the rest of it is options, or a test runner's).
    static bool isInScheme(const QString& text);

    bool operator==(const AppLink&) const = default;
};
