#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TForm7;
}

// The visitor card from which the operator starts a dialog. Made at start, hidden; its
// content comes with the dialog start.
class TForm7 : public QWidget {
    Q_OBJECT

public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

private:
    std::unique_ptr<Ui::TForm7> ui;
};
