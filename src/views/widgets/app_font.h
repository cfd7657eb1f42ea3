#pragma once

#include <QFont>
#include <QStringList>

// The program's text face: Pretendard with letter spacing -0.5, CJK fallback where it is missing.
inline QFont appFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Pretendard"), QStringLiteral("Noto Sans CJK KR")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    return font;
}

// Registers the embedded Pretendard weights (400, 500, 600, 700) with the font database,
// waiting for a preload already under way. Safe to call more than once; needs the
// application object.
void loadAppFonts();
// Starts that registration on a worker thread and returns at once.
void preloadAppFonts();
