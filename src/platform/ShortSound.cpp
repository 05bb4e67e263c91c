#include "platform/ShortSound.h"

#include <QAudioDevice> // QMediaDevices' list needs the complete type
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace platform {
namespace {

class ResourceSound : public ShortSound {
public:
    explicit ResourceSound(const QString& resourcePath) {
        effect.setSource(QUrl(QStringLiteral("qrc") + resourcePath));
    }

    void Play() override {
        // With no output the effect reports "playing" for ever and tells so on every start.
        if (QMediaDevices::audioOutputs().isEmpty())
            return;
        effect.stop();
        effect.play();
    }

private:
    QSoundEffect effect;
};

} // namespace

std::unique_ptr<ShortSound> MakeResourceSound(const QString& resourcePath) {
    return std::make_unique<ResourceSound>(resourcePath);
}

} // namespace platform
