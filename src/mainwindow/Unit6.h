#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TForm6;
}

// The new-message notice in the corner of the screen. Made at start, hidden; its content and
// sound come with the notice.
class TForm6 : public QWidget {
    Q_OBJECT

public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

private:
    std::unique_ptr<Ui::TForm6> ui;
};
