#pragma once

#include <QString>

// Text with a capacity in characters: storing cuts it, never inside a surrogate pair.
QString CutToCapacity(const QString& text, qsizetype capacity);

template <qsizetype Capacity> class FixedText {
public:
    FixedText() = default;
    FixedText(const QString& text)
        : value(CutToCapacity(text, Capacity)) {}
    FixedText& operator=(const QString& text) {
        value = CutToCapacity(text, Capacity);
        return *this;
    }
    operator const QString&() const { return value; }
    const QString& text() const { return value; }
    bool operator==(const FixedText&) const = default;
    bool operator==(const QString& other) const { return value == other; }
    static constexpr qsizetype capacity = Capacity;

private:
    QString value;
};
