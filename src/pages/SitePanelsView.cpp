/*
 * Paints the site panels as rows instead of child widgets, so a panel's place is computed from its
 * index and width when needed. Painting, hit testing and the fitted size share SitePanelRect.
 * Append, RemoveAt and Clear change the list, refit the minimum size and ask for a repaint. A
 * mouse press remembers the key of the panel whose mark was hit, and a release sends
 * removeMarkClicked if that key is still under the pointer.
 */
#include "pages/SitePanelsView.h"

#include "widgets/UiHelpers.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int PanelLeft = 10;
constexpr int PanelHeight = 25;
constexpr int RowPitch = 30;
constexpr int MarkWidth = 15;
constexpr int DomainLeft = 4;
constexpr int DomainTop = 4;

QFont DomainFont() {
    return PixelFont(u"Arial"_s, 13);
}

QFont MarkFont() {
    return PixelFont(u"Tahoma"_s, 12);
}

} // namespace

QRect SitePanelRect(int index, int width) {
    return {PanelLeft, RowPitch * index + 10, width, PanelHeight};
}

QRect RemoveMarkRect(const QRect& panel) {
    // QRect::right() is left + width - 1, hence the + 1: a panel at 10 with width 80 has right()
    // 89, and its mark covers 75 to 89.
    return {panel.right() + 1 - MarkWidth, panel.top(), MarkWidth, panel.height()};
}

int SitePanelAt(const QList<SitePanel>& panels, const QPoint& point) {
    // Division rounds towards zero, so without this test y = -25 would give index -1 and reach
    // panels.at.
    if (point.y() < 10)
        return -1;
    const int index = (point.y() - 10) / RowPitch;
    if (index >= panels.size())
        return -1;
    // The pitch leaves 5 pixels below each panel: y = 37 gives index 0, but that panel ends at 34,
    // so the answer is -1.
    return SitePanelRect(index, panels.at(index).width).contains(point) ? index : -1;
}

SitePanelsView::SitePanelsView(QWidget* parent)
    : QWidget(parent)
    , domainMetrics(DomainFont()) {
    setObjectName(u"ScrollBox3Panels"_s);
    SetPanelColour(this, QColor(0xFF, 0xFF, 0xFF));
    setMouseTracking(true);
}

void SitePanelsView::Append(int id, const QString& domain) {
    // The width of the domain as a label sized to its text would have it.
    const int width = domainMetrics.horizontalAdvance(domain) + 30;
    // The first key is 1 and Clear does not reset lastKey, so 0 stays free for no press and a key
    // is not reused.
    panels.append({id, domain, width, ++lastKey});
    widestPanel = std::max(widestPanel, width);
    FitContents();
    // Only the shown part is painted, so one update for the whole area costs no more.
    update();
}

void SitePanelsView::RemoveAt(qsizetype index) {
    // Tested while the panel is still in the list; a press on another panel survives, since its
    // key does not shift with the index.
    if (panels.at(index).key == pressedKey)
        pressedKey = 0;
    panels.removeAt(index);
    widestPanel = 0;
    for (const SitePanel& panel : std::as_const(panels))
        widestPanel = std::max(widestPanel, panel.width);
    FitContents();
    update();
}

void SitePanelsView::Clear() {
    panels.clear();
    widestPanel = 0;
    pressedKey = 0;
    FitContents();
    update();
}

qsizetype SitePanelsView::IndexOfKey(uint64_t key) const {
    const auto found = std::find_if(panels.cbegin(), panels.cend(),
                                    [key](const SitePanel& panel) { return panel.key == key; });
    return found == panels.cend() ? -1 : found - panels.cbegin();
}

QRect SitePanelsView::PanelRect(qsizetype index) const {
    return SitePanelRect(int(index), panels.at(index).width);
}

void SitePanelsView::paintEvent(QPaintEvent* event) {
    if (panels.isEmpty())
        return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    // A row too early does no harm: top 100 gives (100 - 35) / 30 = 2, whose panel ends at 94 and
    // fails the intersects test.
    const int first = std::max(0, (exposed.top() - 10 - PanelHeight) / RowPitch);
    const int last =
        std::min(int(panels.size()) - 1, std::max(0, exposed.bottom() - 10) / RowPitch);
    const QFont domainFont = DomainFont();
    const QFont markFont = MarkFont();
    const int domainHeight = domainMetrics.height();
    for (int index = first; index <= last; ++index) {
        const SitePanel& panel = panels.at(index);
        const QRect rect = SitePanelRect(index, panel.width);
        if (!rect.intersects(exposed))
            continue;
        painter.fillRect(rect, QColor(0xFF, 0xFF, 0xFF));
        painter.setFont(domainFont);
        painter.setPen(QColor(0x4B, 0xA9, 0xDF));
        painter.drawText(
            QRect(rect.left() + DomainLeft, rect.top() + DomainTop, panel.width - 30, domainHeight),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, panel.domain);
        painter.setFont(markFont);
        painter.setPen(QColor(0xFF, 0x00, 0x00));
        painter.drawText(RemoveMarkRect(rect), Qt::AlignLeft | Qt::AlignVCenter, u"x"_s);
    }
}

int SitePanelsView::MarkAt(const QPoint& point) const {
    const int index = SitePanelAt(panels, point);
    return index >= 0 && RemoveMarkRect(PanelRect(index)).contains(point) ? index : -1;
}

void SitePanelsView::mouseMoveEvent(QMouseEvent* event) {
    if (MarkAt(event->position().toPoint()) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void SitePanelsView::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void SitePanelsView::mousePressEvent(QMouseEvent* event) {
    const int index = event->button() == Qt::LeftButton ? MarkAt(event->position().toPoint()) : -1;
    pressedKey = index >= 0 ? panels.at(index).key : 0;
    QWidget::mousePressEvent(event);
}

void SitePanelsView::mouseReleaseEvent(QMouseEvent* event) {
    const int index = MarkAt(event->position().toPoint());
    // Keys are compared, not indexes, because the list may change between press and release.
    const bool click = event->button() == Qt::LeftButton && index >= 0 && pressedKey != 0 &&
                       panels.at(index).key == pressedKey;
    pressedKey = 0;
    QWidget::mouseReleaseEvent(event);
    // The handler may remove the panel: nothing of it is used after this.
    if (click)
        Q_EMIT removeMarkClicked(index);
}

// One panel of width 80 ends at 34 and gives a height of 34 + 1 + 10 = 45 and a width of 10 + 80 +
// 10 = 100.
void SitePanelsView::FitContents() {
    // The scroll box scrolls to every panel, also a long domain's.
    const int height =
        panels.isEmpty() ? 0 : SitePanelRect(int(panels.size()) - 1, 0).bottom() + 1 + 10;
    const int width = panels.isEmpty() ? 0 : PanelLeft + widestPanel + PanelLeft;
    setMinimumSize(width, height);
}
