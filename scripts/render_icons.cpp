// Renders the logo artwork (SVG, the source) into the ICO files the program ships.
// Run it after changing the artwork:
//   cmake --build build/release --target tovanel_render_icons
//   build/release/src/tovanel_render_icons assets/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const char* name : {"logo-background-white", "logo-background-white-notification"}) {
        QSvgRenderer renderer(folder.filePath(QStringLiteral("%1.svg").arg(QLatin1String(name))));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "cannot read %s.svg\n", name);
            return 1;
        }
        // 256 pixels is the largest an ICO holds; smaller sizes are scaled from it.
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        QImageWriter writer(folder.filePath(QStringLiteral("%1.ico").arg(QLatin1String(name))), "ico");
        if (!writer.write(image)) {
            std::fprintf(stderr, "cannot write %s.ico: %s\n", name, qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
