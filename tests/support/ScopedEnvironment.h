/*
 * Keeps a log of old values, one entry per change, and undoes it on destruction.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

// Sets or removes environment variables for one test and puts the old values back after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        // Newest first, so a variable changed twice ends as it began: unset, then "a", then "b"
        // logs unset and "a", puts back "a" and last removes it.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    void Set(const QByteArray& name, const QByteArray& value) {
        Remember(name);
        qputenv(name.constData(), value);
    }

    void Unset(const QByteArray& name) {
        Remember(name);
        qunsetenv(name.constData());
    }

private:
    void Remember(const QByteArray& name) {
        // Stays empty when the variable was not set, which differs from set to an empty text and
        // is undone by removal.
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name.constData()))
            old = qgetenv(name.constData());
        saved.emplace_back(name, std::move(old));
    }

    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
};
