// The yardstick of the console's memory: a bare browser view showing a small page, measured the
// same way as the console (scripts/measure-footprint.sh).
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWebEngineView view;
    view.setHtml(QStringLiteral("<html><body><p>Ульмора</p></body></html>"));
    view.resize(800, 600);
    view.show();
    return application.exec();
}
