#pragma once

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QUrl>

// Stands in for the browser while it lives: QDesktopServices hands it every http, https and
// file address instead. A sign-in link reaches it as the owner-only page that forwards to the
// link (on Linux): it reads the page as a browser would and notes where it leads, and keeps the
// address it was handed, which is what would stand on a command line.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // The links it ended up at, in order.
    QStringList opened;
    // What it was handed: the page's file address where there was a page.
    QStringList handed;

    BrowserStandIn()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~BrowserStandIn() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

public slots:
    void open(const QUrl& url)
    {
        handed.append(url.toString(QUrl::FullyEncoded));
        if (!url.isLocalFile()) {
            opened.append(url.toString(QUrl::FullyEncoded));
            return;
        }
        QFile page(url.toLocalFile());
        if (!page.open(QIODevice::ReadOnly))
            return;
        static const QRegularExpression refresh(QStringLiteral("http-equiv=\"refresh\" content=\"0;url=([^\"]*)\""));
        const QRegularExpressionMatch match = refresh.match(QString::fromUtf8(page.readAll()));
        if (match.hasMatch())
            opened.append(QTextDocumentFragment::fromHtml(match.captured(1)).toPlainText());
    }
};
