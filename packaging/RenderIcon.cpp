// Renders an SVG drawing into a square PNG of the given size: the application icon's sizes for
// the hicolor theme are made from the one drawing at build time.
// Usage: ulmora_render_icon DRAWING.svg SIZE OUT.png

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: ulmora_render_icon DRAWING.svg SIZE OUT.png\n", stderr);
        return 2;
    }
    const QString drawing = QString::fromLocal8Bit(argv[1]);
    const int size = std::atoi(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid() || size <= 0 || size > 4096) {
        std::fprintf(stderr, "cannot render %s at %s\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    if (!QDir().mkpath(QFileInfo(out).absolutePath()) || !image.save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
