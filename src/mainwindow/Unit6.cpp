#include "mainwindow/Unit6.h"

#include "platform/DisplayPlatform.h"
#include "platform/SettingsStore.h"
#include "platform/ShortSound.h"
#include "service/VisitorText.h"
#include "widgets/ScreenPlaces.h"
#include "widgets/SvgPictures.h"
#include "widgets/UiHelpers.h"

#include "ui_Unit6.h"

#include <QGuiApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

QPoint NoticePlace(const QRect& screen, const QRect& workArea, const QSize& window, qreal ratio) {
    // Measured from the work area's own corner: the primary screen need not start at (0, 0).
    const QPoint corner(workArea.x() + workArea.width() - window.width(),
                        workArea.y() + workArea.height() - window.height());
    return KeepInside(corner, window, workArea, screen.topLeft(), ratio);
}

TForm6::TForm6(QWidget* parent)
    : TForm6(platform::MakeResourceSound(u":/sounds/DING.wav"_s), parent) {}

TForm6::TForm6(std::unique_ptr<platform::ShortSound> player, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm6>())
    , sound(std::move(player)) {
    InitConsoleResources();
    // Before the controls are made, so that every control without a font of its own takes it.
    setFont(PixelFont(u"Tahoma"_s, 11));
    ui->setupUi(this);
    DrawLayoutPictures(this);
    // No taskbar button, no frame, above every other window.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // On XWayland the window manager may ignore the corner asked for: the notice places itself.
    if (platform::OnXWayland(QGuiApplication::platformName(), platform::CurrentDisplaySession()))
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    // The keyboard stays where the operator is typing, in the chat or elsewhere.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(200 / 255.0);
    setFixedSize(235, 123);

    Panel1 = ui->Panel1;
    Image1 = ui->Image1;
    Label1 = ui->Label1;
    Image2 = ui->Image2;
    Image3 = ui->Image3;
    SetPanelColour(this, QColor(0xFF, 0xFF, 0xFF));
    SetPanelColour(Panel1, QColor(0xE9, 0xE9, 0xE9));
    Label1->setFont(PixelFont(u"Arial"_s, 16));

    muted = platform::ReadNoticeMuted();

    Image2->setAccessibleName(u"Ответить"_s);
    Image3->setAccessibleName(u"Закрыть"_s);
    connect(Image2, &ClickableLabel::clicked, this, &TForm6::Image2Click);
    connect(Image3, &ClickableLabel::clicked, this, &TForm6::Image3Click);

    FormCreate();
    WatchPrimaryScreen();
}

TForm6::~TForm6() = default;

void TForm6::FormCreate() {
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        move(NoticePlace(primary->geometry(), primary->availableGeometry(), size(),
                         primary->devicePixelRatio()));
}

void TForm6::WatchPrimaryScreen() {
    const auto watch = [this](QScreen* primary) {
        disconnect(workAreaWatch);
        disconnect(geometryWatch);
        if (!primary)
            return;
        workAreaWatch =
            connect(primary, &QScreen::availableGeometryChanged, this, &TForm6::FormCreate);
        geometryWatch = connect(primary, &QScreen::geometryChanged, this, &TForm6::FormCreate);
    };
    watch(QGuiApplication::primaryScreen());
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this, watch](QScreen* primary) {
        watch(primary);
        FormCreate();
    });
    // A screen that comes or goes may move the others, the primary one among them.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &TForm6::FormCreate);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TForm6::FormCreate);
}

void TForm6::FormShow(const QString& msg) {
    show();
    Label1->setText(ShownVisitorText(msg));
    if (soundDue)
        return;
    raise();
    Ring();
}

void TForm6::Ring() {
    if (soundDue)
        return;
    // The rest of this pass (one tick, one filter change) may raise the notice for every
    // visitor of a large site: they share one sound, started when the pass is over.
    soundDue = true;
    QMetaObject::invokeMethod(
        this, [this] { StartSound(); }, Qt::QueuedConnection);
}

void TForm6::StartSound() {
    soundDue = false;
    if (!muted && sound)
        sound->Play();
}

void TForm6::Image2Click() {
    Q_EMIT replyChosen();
    hide();
}

void TForm6::Image3Click() {
    hide();
}

void TForm6::SetMuted(bool on) {
    muted = on;
    platform::WriteNoticeMuted(on);
}
