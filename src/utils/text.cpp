/*
 * Shortens text by UTF-16 units, not visible characters.
 */
#include "utils/text.h"

QString leadingText(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
    // With length 1, a leading emoji is dropped whole, leaving only the ellipsis.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}
