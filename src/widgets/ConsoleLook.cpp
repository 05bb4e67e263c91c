/*
 * Builds one fixed light palette and puts it on the application and, separately, on the tool tips.
 * A filter on the application object then puts the tool tip palette back whenever a theme change
 * is announced. The application object must exist before the palette is installed, since the
 * filter is attached to it and owned by it.
 */
#include "widgets/ConsoleLook.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>

namespace {

// Qt gives tool tips the desktop theme's palette again whenever the theme changes.
class ToolTipPaletteKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application object, this sees the events of the program's other objects
    // too, so it picks by event type and ignores the receiver. The event is passed on, not
    // swallowed, so widgets still react to the theme change themselves.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ThemeChange)
            QToolTip::setPalette(ConsolePalette());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QPalette ConsolePalette() {
    const QColor buttonFace(0xF0, 0xF0, 0xF0);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    // The classic button shadow: grey captions in it stay readable on the button face.
    const QColor buttonShadow(0x80, 0x80, 0x80);
    const QColor greyText(0x6D, 0x6D, 0x6D);

    QPalette palette;
    // The active and inactive groups get the same colours, so a window does not change its look
    // when it loses the focus. Only the disabled group differs: grey text, a grey selection and
    // the button face as the base, so a disabled edit box blends into its window.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? greyText : black;
        palette.setColor(group, QPalette::Window, buttonFace);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, disabled ? buttonFace : white);
        palette.setColor(group, QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, greyText);
        palette.setColor(group, QPalette::Button, buttonFace);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3));
        palette.setColor(group, QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
        palette.setColor(group, QPalette::Dark, buttonShadow);
        palette.setColor(group, QPalette::Shadow, QColor(0x69, 0x69, 0x69));
        palette.setColor(group, QPalette::Highlight,
                         disabled ? QColor(0xCC, 0xCC, 0xCC) : QColor(0x00, 0x78, 0xD7));
        palette.setColor(group, QPalette::HighlightedText, disabled ? greyText : white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
        palette.setColor(group, QPalette::ToolTipText, black);
        palette.setColor(group, QPalette::Link, QColor(0x00, 0x66, 0xCC));
        palette.setColor(group, QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
    }
    return palette;
}

void UseConsolePalette() {
    const QPalette palette = ConsolePalette();
    // Also drops the palettes a desktop theme gives to single kinds of widget (menus, edit boxes).
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    // A static is initialised once, so a second call sets both palettes again but adds no second
    // filter.
    static const bool keeping = [] {
        qApp->installEventFilter(new ToolTipPaletteKeeper(qApp));
        return true;
    }();
    Q_UNUSED(keeping);
}
