/*
 * Gathers the helpers the widgets share: menus with their own painting, the busy state, labels
 * that act as buttons, message boxes and memo text. State that belongs to a control is kept in
 * dynamic properties on it, so stock Qt widgets can carry it without a subclass. Owner-drawn menus
 * share one style, which measures and paints items with the same caption and font. A pressable
 * control is marked by its role property, which the accessibility factory looks for when Qt asks
 * it for an interface.
 */
#include "widgets/UiHelpers.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionMenuItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace Qt::StringLiterals;

static void RegisterResources() {
    // Must be outside any namespace: it names the generated registration function.
    Q_INIT_RESOURCE(resources);
}

namespace {

// A property that was never set reads as an invalid QVariant, which the getters below turn into 0,
// false or an invalid colour.
constexpr char TagProperty[] = "tag";
constexpr char PanelColourProperty[] = "panelColour";
constexpr char OwnerDrawnProperty[] = "ownerDrawn";
constexpr char BusyProperty[] = "busy";
constexpr char CursorBeforeBusyProperty[] = "cursorBeforeBusy";
constexpr int SeparatorHeight = 9;

// What the menu shows for a caption: "&" doubled, so no character becomes an access key.
QString MenuText(const QString& caption) {
    QString text = caption;
    return text.replace(u'&', u"&&"_s);
}

// The caption behind a menu text: "&&" is a shown "&", a single "&" marks an access key that
// someone (a desktop's automatic accelerators) put in and is not part of the caption.
QString CaptionOfMenuText(const QString& text) {
    QString caption;
    caption.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "R&&&D" gives "R&D": the first two make one shown "&", the third is an access key mark
        // and is dropped. A lone "&" at the end is dropped too.
        if (text.at(i) == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&')
                caption += text.at(++i);
            continue;
        }
        caption += text.at(i);
    }
    return caption;
}

// The one style hook of the owner-drawn menus: every item, separators included, is painted by
// PaintOwnerDrawnItem and sized to fit the caption it writes.
class OwnerDrawStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Null when the option is of another kind; such elements are left to the base style.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool separator = item->menuItemType == QStyleOptionMenuItem::Separator;
        const bool selected = !separator && item->state.testFlag(State_Selected);
        PaintOwnerDrawnItem(painter, item->rect, CaptionOf(*item), selected);
    }

    // The size the menu proposes is ignored for items. The 10 on the left and the 2 on top are the
    // offsets PaintOwnerDrawnItem writes the caption at, so change both together. A font 16 high
    // gives items 22 high.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QFontMetrics metrics(OwnerDrawnItemFont());
        const int width = 10 + metrics.horizontalAdvance(CaptionOf(*item)) + 10;
        if (item->menuItemType == QStyleOptionMenuItem::Separator)
            return {width, SeparatorHeight};
        return {width, 2 + metrics.height() + 4};
    }

private:
    static QString CaptionOf(const QStyleOptionMenuItem& item) {
        if (item.menuItemType == QStyleOptionMenuItem::Separator)
            return u"-"_s;
        return CaptionOfMenuText(item.text);
    }
};

// One style serves all owner-drawn menus. QWidget::setStyle takes no ownership, so the application
// object owns it; the first call therefore needs a QApplication to exist.
OwnerDrawStyle* MenuStyle() {
    static OwnerDrawStyle* const style = [] {
        auto* made = new OwnerDrawStyle;
        made->setParent(qApp);
        return made;
    }();
    return style;
}

// Centred on the screen once it knows its own size, before it appears.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // The base class goes first, so that the frame is measured after its own work on showing. The
    // centre is that of the whole screen, task bars included.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->geometry().center());
        move(frame.topLeft());
    }
};

} // namespace

// Can be called any number of times: the initialiser of the static runs on the first call only.
void InitConsoleResources() {
    static const bool registered = [] {
        RegisterResources();
        return true;
    }();
    Q_UNUSED(registered);
}

// 0 also stands for an object without a tag.
int Tag(const QObject* object) {
    return object->property(TagProperty).toInt();
}

void SetTag(QObject* object, int tag) {
    object->setProperty(TagProperty, tag);
}

QColor PanelColour(const QWidget* panel) {
    return panel->property(PanelColourProperty).value<QColor>();
}

// Without the auto fill a child widget would let its parent's background through and the palette
// colour would not show. The property keeps the colour for PanelColour apart from the palette.
void SetPanelColour(QWidget* panel, const QColor& colour) {
    panel->setProperty(PanelColourProperty, colour);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

QFont PixelFont(const QString& family, int pixelSize, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Labels draw with WindowText and input fields with Text, so both are set to serve either kind of
// control.
void SetFontColour(QWidget* control, const QColor& colour) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    control->setPalette(palette);
}

QString NoConnectionMessage() {
    return u"Отсутствует связь с сервером\n\r"_s;
}

// With a hook set, the text goes to it and no box opens. Otherwise exec() runs its own event loop
// until the box is closed, so other events are handled meanwhile and objects of the caller may be
// gone on return. Plain text keeps markup in the message from being interpreted.
void ShowServiceMessage(QWidget* parent, const QString& text) {
    if (ServiceMessageHook) {
        ServiceMessageHook(text);
        return;
    }
    CentredMessageBox box(QMessageBox::NoIcon, ApplicationTitle, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Used for both measuring and painting; a different font in either place would cut captions off or
// leave gaps.
QFont OwnerDrawnItemFont() {
    QFont font(u"Arial"_s, 10);
    font.setBold(true);
    return font;
}

// The caption "-" makes a separator. The menu owns the item, and a null handler leaves it without
// an action.
QAction* AddMenuItem(QMenu* menu, const QString& caption, std::function<void(QAction*)> handler) {
    auto* item = new QAction(MenuText(caption), menu);
    item->setSeparator(caption == u"-"_s);
    if (handler) {
        // The item is also the context of the connection, so the captured pointer cannot outlive
        // it.
        QObject::connect(item, &QAction::triggered, item,
                         [item, handler = std::move(handler)] { handler(item); });
    }
    menu->addAction(item);
    return item;
}

QAction* AddOwnerDrawnItem(QMenu* menu, const QString& caption,
                           std::function<void(QAction*)> handler) {
    QAction* item = AddMenuItem(menu, caption, std::move(handler));
    MakeOwnerDrawn(menu);
    return item;
}

// Gives back the caption AddMenuItem was called with, "-" for a separator included.
QString ItemCaption(const QAction* item) {
    return item->isSeparator() ? u"-"_s : CaptionOfMenuText(item->text());
}

// Removes every match, so "-" takes out all separators.
void RemoveItemsWithCaption(QMenu* menu, const QString& caption) {
    // A copy of the list, since removing an action changes the menu's own.
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items) {
        if (ItemCaption(item) != caption)
            continue;
        menu->removeAction(item);
        // An action that belongs to someone else is only taken out of the menu. The menu's own are
        // deleted at once, so pointers kept from AddMenuItem are dead after this.
        if (item->parent() == menu)
            delete item;
    }
}

void PopupUnrolling(QMenu* menu, const QPoint& at) {
    // The effect is read while the menu pops up, so it is switched on for this menu alone.
    const bool wasEnabled = QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
    menu->popup(at);
    // popup() returns without waiting for the menu to close, so the application-wide setting is
    // changed only for the length of that call.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, wasEnabled);
}

void MakeOwnerDrawn(QMenu* menu) {
    // AddOwnerDrawnItem comes here for each item; only the first call sets the style.
    if (IsOwnerDrawn(menu))
        return;
    menu->setProperty(OwnerDrawnProperty, true);
    menu->setStyle(MenuStyle());
}

bool IsOwnerDrawn(const QMenu* menu) {
    return menu->property(OwnerDrawnProperty).toBool();
}

void PaintOwnerDrawnItem(QPainter* canvas, const QRect& rect, const QString& caption,
                         bool selected) {
    // The painter is the caller's, so clip, font and pen are put back at the end. The clip keeps a
    // caption inside its item, which matters for the low separators.
    canvas->save();
    canvas->setClipRect(rect);
    canvas->fillRect(rect, selected ? QColor(0xED, 0xED, 0xED) : QColor(0xFF, 0xFF, 0xFF));
    canvas->setFont(OwnerDrawnItemFont());
    canvas->setPen(QColor(0x4E, 0xA8, 0xDD));
    canvas->drawText(rect.adjusted(10, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     caption);
    canvas->restore();
}

// By default a QLabel guesses whether its text is markup; plain format shows "<b>" as typed.
QLabel* NewPlainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The text is cut to the width the label has at this moment, so call it again once the label is
// laid out or resized. The tool tip keeps the full text.
void SetElidedText(QLabel* label, const QString& text) {
    // A tool tip that looks like markup is shown as markup: the text goes in escaped.
    label->setToolTip(text.isEmpty() ? QString()
                                     : u"<p style=\"white-space: pre-wrap\">"_s +
                                           text.toHtmlEscaped() + u"</p>"_s);
    label->setText(
        label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width()));
}

void MarkBusy(QWidget* control, bool busy) {
    // More than a shortcut: marking a busy control again would store the busy cursor as its own,
    // and it would never get the real one back.
    if (busy == IsBusy(control))
        return;
    control->setProperty(BusyProperty, busy);
    // Freeing a control enables it, whatever its state was before it became busy.
    control->setEnabled(!busy);
    if (busy) {
        // The control's own cursor (a pointing hand) comes back once it is free again.
        control->setProperty(CursorBeforeBusyProperty, control->testAttribute(Qt::WA_SetCursor)
                                                           ? QVariant::fromValue(control->cursor())
                                                           : QVariant());
        control->setCursor(Qt::BusyCursor);
    } else {
        // An invalid value means the control had no cursor of its own; unsetting then lets it
        // follow its parent again.
        const QVariant before = control->property(CursorBeforeBusyProperty);
        if (before.isValid())
            control->setCursor(before.value<QCursor>());
        else
            control->unsetCursor();
    }
}

bool IsBusy(const QWidget* control) {
    return control->property(BusyProperty).toBool();
}

namespace {

constexpr char PressableRoleProperty[] = "pressableRole";

// A control that acts as a button for screen readers: its role, its name and one press action.
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* control, QAccessible::Role role)
        : QAccessibleWidget(control, role) {}

    QString text(QAccessible::Text kind) const override {
        QString shown = QAccessibleWidget::text(kind);
        // A label named for what it does tells what it shows as its description: a filter is
        // named "Фильтр по сайту" and shows the chosen site.
        const auto* label = qobject_cast<const QLabel*>(widget());
        // The base class knows nothing of a label's text, so a label without an accessible name is
        // named by what it shows.
        if (label && shown.isEmpty() && kind == QAccessible::Name)
            shown = label->text();
        // Text equal to the name is left out, or a screen reader would say it twice.
        if (label && shown.isEmpty() && kind == QAccessible::Description &&
            !widget()->accessibleName().isEmpty() && label->text() != widget()->accessibleName())
            shown = label->text();
        return shown;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // The control is called by name and so needs a signal or slot "clicked" that takes no
        // arguments. The call is queued: the handler runs after the screen reader's request has
        // returned, and may then delete the control. A busy control is disabled and is not
        // pressed.
        if (action == pressAction() && widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "clicked", Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks for objects of all kinds. Null means "not mine" and leaves the object to the other
// factories.
QAccessibleInterface* PressableFactory(const QString&, QObject* object) {
    auto* control = qobject_cast<QWidget*>(object);
    if (!control)
        return nullptr;
    const QVariant role = control->property(PressableRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new PressableAccessible(control, QAccessible::Role(role.toInt()));
}

} // namespace

bool IsPressKey(const QKeyEvent* event) {
    const bool pressKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                          event->key() == Qt::Key_Space;
    // Enter on the number pad carries KeypadModifier, which is masked out and so counts as a
    // press. Ctrl+Enter or Shift+Space keeps a modifier and does not.
    return pressKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void PaintFocusFrame(QPainter& painter, const QWidget* control, const QRect& rect) {
    QStyleOptionFocusRect option;
    option.initFrom(control);
    option.rect = rect;
    option.backgroundColor = control->palette().color(QPalette::Window);
    control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, control);
    // The style's frame can be too faint on the console's coloured panels: a dotted line too.
    painter.save();
    painter.setPen(QPen(control->palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges just outside the rectangle: without the -1,
    // a frame for 100x20 would cover 101x21 and lose those edges to clipping.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// The factory is installed once for the process; the role is set per control. Qt keeps an
// interface once made, so call this before anything asks for the control's. The control needs a
// "clicked" that takes no arguments, which the press action invokes.
void ExposeAsPressable(QWidget* control, int accessibleRole) {
    static const bool installed = [] {
        QAccessible::installFactory(PressableFactory);
        return true;
    }();
    Q_UNUSED(installed);
    control->setProperty(PressableRoleProperty, accessibleRole);
}

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent) {
    // Tab reaches the label, while a mouse click does not move the focus to it.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::TabFocus);
    ExposeAsPressable(this, QAccessible::Button);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
    if (!IsPressKey(event)) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    // Comes last, as in mouseReleaseEvent: the handler may delete the label.
    Q_EMIT clicked();
}

void ClickableLabel::paintEvent(QPaintEvent* event) {
    // The label paints first, so that the focus frame lies on top of its contents.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    PaintFocusFrame(painter, this, rect());
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // The press is this label's: the release comes here, and nothing under it takes the click.
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before the event is passed on. Releasing outside the label, after dragging off
    // it, is no click, nor is another button.
    const bool click =
        event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    QLabel::mouseReleaseEvent(event);
    event->accept();
    // The handler may take this label away with its panel: nothing of it is used after this.
    if (click)
        Q_EMIT clicked();
}

// Drops one final line break only: "a\r\n\r\n" becomes "a\n", which still shows its empty line.
// "\r\n" is tested first, or a lone "\r" would stay behind.
QString MemoShownText(const QString& text) {
    QString shown = text;
    if (shown.endsWith(u"\r\n"_s))
        shown.chop(2);
    else if (shown.endsWith(u'\n') || shown.endsWith(u'\r'))
        shown.chop(1);
    return shown.replace(u"\r\n"_s, u"\n"_s);
}

// The way back from MemoShownText: each line, the last included, ends in "\r\n", so "a\nb" gives
// "a\r\nb\r\n". An empty memo gives an empty string and not a single break.
QString MemoLinesWithBreaks(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    return text.split(u'\n').join(u"\r\n"_s) + u"\r\n"_s;
}

void SetCardPlaceholders(QLineEdit* name, QLineEdit* phone, QLineEdit* email,
                         QPlainTextEdit* comment) {
    name->setPlaceholderText(CardNamePlaceholder);
    phone->setPlaceholderText(u"Телефон"_s);
    email->setPlaceholderText(u"Email"_s);
    comment->setPlaceholderText(u"Добавить комментарий"_s);
}

// Lists the memo's lines as wrapped on screen, so the result depends on its width and font. "a"
// followed by a line break gives one line, not two.
QStringList ShownLines(const QPlainTextEdit* memo) {
    QStringList lines;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // No lines means the block has not been laid out yet; its text is then taken whole, as for
        // a block that fits on one line.
        if (!layout || layout->lineCount() <= 1) {
            lines.append(block.text());
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Line positions count from the start of the block. "one two" wrapped after the blank
            // gives "one" and "two"; blanks ending the block's last line are kept.
            QString shown = block.text().mid(line.textStart(), line.textLength());
            // The blank a line wraps at belongs to no line.
            while (i + 1 < layout->lineCount() && shown.endsWith(u' '))
                shown.chop(1);
            lines.append(shown);
        }
    }
    // A line break at the very end starts no line of its own, as the memo counts its lines.
    if (memo->document()->blockCount() > 1 && memo->document()->lastBlock().text().isEmpty())
        lines.removeLast();
    // An empty document still has one empty block, which the loop has added as a line; an empty
    // memo is to have none.
    if (memo->document()->isEmpty())
        lines.clear();
    return lines;
}
