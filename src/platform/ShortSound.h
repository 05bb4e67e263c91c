#pragma once

#include <QString>

#include <memory>

namespace platform {

// A short sound played on the user-interface thread without waiting for it to end.
class ShortSound {
public:
    virtual ~ShortSound() = default;
    // Starts the sound from its beginning, cutting off the one still playing; returns at once.
    virtual void Play() = 0;
};

// A wave file of the program's resources (":/sounds/DING.wav") on the default audio output.
// Without an audio device it stays silent.
std::unique_ptr<ShortSound> MakeResourceSound(const QString& resourcePath);

} // namespace platform
