#include "platform/toast_xml.h"

namespace {

// XML 1.0 holds no control characters but tab, line feed and carriage return, and no lone
// surrogates: Windows refuses a document with one, and with it the whole toast.
QString xmlText(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(c).append(text.at(++i));
            continue;
        }
        const char16_t code = c.unicode();
        const bool allowed = code == u'\t' || code == u'\n' || code == u'\r'
                             || (code >= 0x20 && !c.isSurrogate() && code != 0xFFFE && code != 0xFFFF);
        if (allowed)
            kept.append(c);
    }
    // The attributes are in double quotes; an apostrophe needs nothing.
    return kept.toHtmlEscaped();
}

}  // namespace

QString toastXml(const ToastMessage& message)
{
    QString xml = QStringLiteral("<toast activationType=\"protocol\" launch=\"%1\">").arg(xmlText(message.link));
    xml += QStringLiteral("<visual><binding template=\"ToastGeneric\"><text>%1</text><text>%2</text></binding></visual>")
               .arg(xmlText(message.title), xmlText(message.body));
    if (!message.buttons.isEmpty()) {
        xml += QStringLiteral("<actions>");
        for (const ToastButton& button : message.buttons)
            xml += QStringLiteral("<action activationType=\"protocol\" content=\"%1\" arguments=\"%2\"/>")
                       .arg(xmlText(button.label), xmlText(button.link));
        xml += QStringLiteral("</actions>");
    }
    if (message.silent)
        xml += QStringLiteral("<audio silent=\"true\"/>");
    return xml + QStringLiteral("</toast>");
}
