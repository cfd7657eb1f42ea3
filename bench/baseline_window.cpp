// The yardstick of bench/startup: the least a Qt Widgets program does to put up a window of our
// size. Prints "shown" from the paint event of its first frame, and "painted" once that frame
// is done, the moment the program's start-up trace calls "first frame painted".
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_isShown)
            return;
        _isShown = true;
        std::puts("shown");
        std::fflush(stdout);
        QTimer::singleShot(0, [] {
            std::puts("painted");
            std::fflush(stdout);
        });
    }

private:
    bool _isShown = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Window window;
    window.resize(486, 647);
    window.show();
    return QApplication::exec();
}
