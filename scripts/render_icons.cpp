// Renders the logo artwork (SVG, the source) into the raster icons the program ships.
//
//   tovanel_render_icons ico <icon folder>
//       the ICO files of the Windows build, written beside their SVG files; run by hand after
//       changing the artwork:
//         cmake --build build/release --target tovanel_render_icons
//         build/release/src/tovanel_render_icons ico assets/icons
//   tovanel_render_icons png <svg file> <hicolor folder> <icon name>
//       the sizes of the Linux icon theme, <size>x<size>/apps/<icon name>.png; the build runs it.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// The sizes desktops ask the hicolor theme for, from panel icons to the software centre.
constexpr int themeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Drawn at the target size rather than scaled down from a large picture, so small icons stay sharp.
QImage render(QSvgRenderer& renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

bool write(const QImage& image, const QString& path, const char* format)
{
    QImageWriter writer(path, format);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

int renderIcoFiles(const QDir& folder)
{
    for (const char* name : {"logo-background-white", "logo-background-white-notification"}) {
        QSvgRenderer renderer(folder.filePath(QStringLiteral("%1.svg").arg(QLatin1String(name))));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "cannot read %s.svg\n", name);
            return 1;
        }
        // 256 pixels is the largest an ICO holds; Windows scales the smaller sizes from it.
        if (!write(render(renderer, 256), folder.filePath(QStringLiteral("%1.ico").arg(QLatin1String(name))), "ico"))
            return 1;
    }
    return 0;
}

int renderThemeSizes(const QString& svgFile, const QDir& hicolor, const QString& iconName)
{
    QSvgRenderer renderer(svgFile);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(svgFile));
        return 1;
    }
    for (const int size : themeSizes) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!hicolor.mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(hicolor.filePath(folder)));
            return 1;
        }
        if (!write(render(renderer, size), hicolor.filePath(folder + u'/' + iconName + QStringLiteral(".png")), "png"))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("ico"))
        return renderIcoFiles(QDir(arguments[1]));
    if (arguments.size() == 4 && arguments[0] == QLatin1String("png"))
        return renderThemeSizes(arguments[1], QDir(arguments[2]), arguments[3]);
    std::fprintf(stderr, "usage: %s ico <icon folder>\n       %s png <svg file> <hicolor folder> <icon name>\n", argv[0], argv[0]);
    return 2;
}
