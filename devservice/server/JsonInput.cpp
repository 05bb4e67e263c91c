/*
 * Parses a request body once into a JSON object, then reads single members by key without
 * converting between types; what does not fit is thrown as BadInput with the reason.
 */
#include "JsonInput.h"

#include <QJsonDocument>

#include <cmath>

namespace devservice {

JsonInput::JsonInput(std::string_view body) {
    if (body.empty())
        return;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size())), &error);
    // A syntax error leaves a null document, so this refuses broken JSON as well as arrays.
    if (!document.isObject())
        throw BadInput("the body is not a JSON object");
    object = document.object();
}

int JsonInput::Integer(const char* key) const {
    const QJsonValue value = object.value(QLatin1StringView(key));
    // The default 0.5 is not whole, so a missing member fails too. 3.0 passes as 3, while 3.5 and
    // 2147483648 are refused, which keeps the cast below in range.
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || number != std::floor(number) || std::abs(number) > 2147483647)
        throw BadInput(std::string("\"") + key + "\" is not a whole number");
    return int(number);
}

double JsonInput::Number(const char* key) const {
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isDouble())
        throw BadInput(std::string("\"") + key + "\" is not a number");
    return value.toDouble();
}

std::string JsonInput::Text(const char* key, bool required) const {
    const QJsonValue value = object.value(QLatin1StringView(key));
    // Undefined means that the member is missing; an explicit null is refused below even when the
    // text is optional.
    if (value.isUndefined() && !required)
        return {};
    if (!value.isString())
        throw BadInput(std::string("\"") + key + "\" is not a text");
    return value.toString().toStdString();
}

bool JsonInput::Flag(const char* key) const {
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isBool())
        throw BadInput(std::string("\"") + key + "\" is not true or false");
    return value.toBool();
}

} // namespace devservice
