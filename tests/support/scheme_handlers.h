#pragma once

#include <QStringList>
#include <QTemporaryDir>

// Makes the desktop report a default handler for exactly these link schemes while it lives
// (on Linux a stand-in for xdg-mime first on PATH; on Windows the user's own URL classes).
class SchemeHandlers {
public:
    explicit SchemeHandlers(const QStringList& schemes);
    ~SchemeHandlers();

    SchemeHandlers(const SchemeHandlers&) = delete;
    SchemeHandlers& operator=(const SchemeHandlers&) = delete;

private:
    QStringList _schemes;
    QTemporaryDir _folder;
    QByteArray _previousPath;
};
