// The yardstick of bench/startup: the least a Qt Widgets program does to put up a window of our
// size. Prints "shown" once its first frame is painted.
#include <QApplication>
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
