#pragma once

#include "platform/ShortSound.h"

// Counts the starts of the notice's sound instead of playing it.
class CountingSound : public platform::ShortSound {
public:
    explicit CountingSound(int& plays)
        : plays(plays) {}
    void Play() override { ++plays; }

private:
    int& plays;
};
