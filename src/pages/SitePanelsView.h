#pragma once

#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

// One site of the sites page. Its place on the page follows from its index in the list.
struct SitePanel {
    int id = 0; // the panel's Tag
    QString domain;
    int width = 0; // the domain's width + 30
    // Tells this panel apart from another of the same id while a removal is out.
    uint64_t key = 0;
};

// The panel at index (0 for the first): Left 10, Top 30 × index + 10, Height 25.
QRect SitePanelRect(int index, int width);
// The red "x" at the panel's right edge, 15 wide.
QRect RemoveMarkRect(const QRect& panel);
// The index of the panel under the point, or -1.
int SitePanelAt(const QList<SitePanel>& panels, const QPoint& point);

// The site panels, painted: the content of ScrollBox3, large enough to scroll to every panel,
// painting only the panels it shows. A left click on a remove mark (press and release on it)
// tells the panel's index.
class SitePanelsView : public QWidget {
    Q_OBJECT

public:
    explicit SitePanelsView(QWidget* parent = nullptr);

    const QList<SitePanel>& Panels() const { return panels; }
    // Adds a panel below the others: nothing moves, only the scrolled area grows.
    void Append(int id, const QString& domain);
    // Removes the panel; the panels below it move up a row.
    void RemoveAt(qsizetype index);
    void Clear();
    // The index of the panel with the key, or -1.
    qsizetype IndexOfKey(uint64_t key) const;

    QRect PanelRect(qsizetype index) const;

Q_SIGNALS:
    void removeMarkClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int MarkAt(const QPoint& point) const;
    void FitContents();

    const QFontMetrics domainMetrics;
    QList<SitePanel> panels;
    int widestPanel = 0;
    uint64_t lastKey = 0;
    uint64_t pressedKey = 0; // 0: no mark pressed
};
