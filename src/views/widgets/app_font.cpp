#include "views/widgets/app_font.h"

#include <QDebug>
#include <QFontDatabase>

void loadAppFonts()
{
    static const bool loaded = [] {
        // The build copies these from the npm package into the resources (src/CMakeLists.txt).
        for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold"}) {
            const QString path = QStringLiteral(":/fonts/Pretendard-%1.otf").arg(QLatin1String(weight));
            if (QFontDatabase::addApplicationFont(path) < 0)
                qWarning().noquote() << QStringLiteral("loading the font %1 failed; the fallback face is used").arg(path);
        }
        return true;
    }();
    Q_UNUSED(loaded);
}
