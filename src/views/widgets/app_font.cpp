#include "views/widgets/app_font.h"

#include "core/startup_trace.h"

#include <QDebug>
#include <QFontDatabase>
#include <QFuture>
#include <QResource>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The font data stays where the resources already hold it (6 MB for four weights) instead of
// being copied onto the heap.
QByteArray resourceBytes(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        return resource.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
}

void addPretendard()
{
    // The build copies these from the npm package into the resources (src/CMakeLists.txt).
    for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold"}) {
        const QString path = QStringLiteral(":/fonts/Pretendard-%1.otf").arg(QLatin1String(weight));
        if (QFontDatabase::addApplicationFontFromData(resourceBytes(path)) < 0)
            qWarning().noquote() << QStringLiteral("loading the font %1 failed; the fallback face is used").arg(path);
    }
    traceStartup("fonts loaded");
}

// Started once; the font database is thread-safe, and its first use reads the whole system
// font configuration, so this runs beside start-up's waits instead of before the first screen.
QFuture<void>& fontsLoaded()
{
    static QFuture<void> loading = QtConcurrent::run(&addPretendard);
    return loading;
}

}  // namespace

void preloadAppFonts()
{
    fontsLoaded();
}

void loadAppFonts()
{
    fontsLoaded().waitForFinished();
}
