/*
 * Renders SVG pictures into label pixmaps that match the screen's device pixels, and keeps them
 * matching. The path is held in a dynamic property of the label, where a layout file can put it as
 * well. SetSvgPicture stores it, gives the label one SvgPictureKeeper as event filter and draws at
 * once; from then on the filter compares pixmap and label at each paint event and draws again
 * where they differ.
 */
#include "widgets/SvgPictures.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace {

constexpr char SvgPictureProperty[] = "svgPicture";
// Marks a label that already has its keeper, so that setting another picture adds no second
// filter.
constexpr char KeptProperty[] = "svgPictureKept";

// The logical size the label shows its picture at.
QSize ShownSize(const QLabel* label, const QSvgRenderer& renderer) {
    return label->hasScaledContents() ? label->contentsRect().size() : renderer.defaultSize();
}

// Draws the picture again before the label is painted at another ratio or size.
class SvgPictureKeeper : public QObject {
public:
    explicit SvgPictureKeeper(QLabel* label)
        : QObject(label) {}

    // A picture that cannot be loaded, or a label with no room yet, leaves the present pixmap as
    // it is.
    static void Draw(QLabel* label) {
        QSvgRenderer renderer(label->property(SvgPictureProperty).toString());
        if (!renderer.isValid())
            return;
        const QSize shown = ShownSize(label, renderer);
        if (shown.isEmpty())
            return;
        // A 24x24 picture at ratio 1.5 becomes a 36x36 image; tagged with the ratio below, it
        // still takes up 24x24 on the label.
        const qreal ratio = label->devicePixelRatioF();
        QImage image(std::lround(shown.width() * ratio), std::lround(shown.height() * ratio),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(ratio);
        // A new pixmap makes the label paint once more; UpToDate holds by then, so the drawing
        // does not repeat itself.
        label->setPixmap(QPixmap::fromImage(image));
    }

    static bool UpToDate(const QLabel* label) {
        const QPixmap shown = label->pixmap();
        if (shown.isNull() || shown.devicePixelRatio() != label->devicePixelRatioF())
            return false;
        // Only a stretched picture follows the label's size.
        if (!label->hasScaledContents())
            return true;
        // Pixmap sizes are in device pixels, hence the multiplication. One pixel of difference is
        // allowed for rounding, as 33 * 1.25 = 41.25 has no exact size.
        const QSize wanted = label->contentsRect().size() * label->devicePixelRatioF();
        return std::abs(shown.width() - wanted.width()) <= 1 &&
               std::abs(shown.height() - wanted.height()) <= 1;
    }

protected:
    // A filter sees the event before the label does, so the paint that follows already uses the
    // new pixmap. The cast relies on the filter being installed on labels only.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* label = static_cast<QLabel*>(watched);
            if (!UpToDate(label))
                Draw(label);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The keeper is a child of the label and goes with it. The label may not have its final size yet;
// the first paint corrects that.
void SetSvgPicture(QLabel* label, const QString& path) {
    label->setProperty(SvgPictureProperty, path);
    if (!label->property(KeptProperty).toBool()) {
        label->setProperty(KeptProperty, true);
        label->installEventFilter(new SvgPictureKeeper(label));
    }
    SvgPictureKeeper::Draw(label);
}

void DrawLayoutPictures(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant path = label->property(SvgPictureProperty);
        if (path.isValid())
            SetSvgPicture(label, path.toString());
    }
}

QIcon SvgIconOf(const QLabel* label) {
    const QVariant path = label->property(SvgPictureProperty);
    if (path.isValid())
        return QIcon(path.toString());
    return QIcon(label->pixmap());
}
