#pragma once

#include <QJsonObject>

#include <string>
#include <string_view>

namespace devservice {

// A JSON request body that is not what the request takes; the reason goes into the reply.
class BadInput {
public:
    explicit BadInput(std::string reason)
        : reason(std::move(reason)) {}
    std::string reason;
};

// The members of a JSON object body, each read as the one type it must have; a wrong one
// throws BadInput naming it. An empty body is an empty object.
class JsonInput {
public:
    explicit JsonInput(std::string_view body);

    bool Has(const char* key) const { return object.contains(QLatin1StringView(key)); }
    int Integer(const char* key) const;
    double Number(const char* key) const;
    std::string Text(const char* key, bool required = false) const;
    bool Flag(const char* key) const;

private:
    QJsonObject object;
};

} // namespace devservice
