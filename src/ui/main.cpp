// Program entry: sets the application title and shows the main window.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavelo Calc");
    QLabel placeholder("Tavelo Calc: the window is being built.");
    placeholder.setWindowTitle("Tavelo Calc 回归/拟合计算程序 - v 0.1");
    placeholder.show();
    return app.exec();
}
