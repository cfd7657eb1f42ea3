/*
 * Drives a title bar with simulated pointer input and checks hover colours, accessible names,
 * maximising, minimising, closing and dragging, plus a hover button placed in the screen under the
 * bar. init() builds a shown window around the wrapper and its screen before each test row, and
 * cleanup() destroys it, so the raw pointers hold just between the two. Hover is read both from
 * the widgets' flags and from grabbed pixels; window state is read from the top-level window. The
 * tests that press close first install a tray check in WindowService, because its answer decides
 * between hiding and minimising.
 */
#include "services/window_service.h"
#include "support/accessible_names.h"
#include "support/test_environment.h"
#include "views/widgets/hover_button_widget.h"
#include "views/widgets/title_bar_wrapper_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Compared exactly with grabbed pixels, so a new shade in the widgets has to be entered here too.
const QColor grey(0xE0, 0xE0, 0xE0);
const QColor lightRed(0xFF, 0xCD, 0xD2);
const QColor white(Qt::white);

// The colour drawn at a corner of `widget` (clear of its glyph) as the window shows it.
QColor cellColour(QWidget* root, QWidget* widget)
{
    // mapTo() needs `root` to be an ancestor of `widget`. The mapped point is in widget
    // coordinates while pixelColor() takes image pixels; the two agree at a device pixel ratio of
    // 1.
    return root->grab().toImage().pixelColor(widget->mapTo(root, QPoint(2, 2)));
}

// Moves the pointer as the window system reports it, so Qt works out enter and leave.
void movePointerTo(QWidget* widget)
{
    // The move is sent to the native window, not to the widget, and windowHandle() is null until
    // that exists, so the window must have been shown.
    QWidget* window = widget->window();
    QTest::mouseMove(window->windowHandle(), widget->mapTo(window, widget->rect().center()));
}

}  // namespace

class TestTitleBar : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> _window;
    // Both pointers belong to the widget tree under _window and dangle once cleanup() has run.
    TitleBarWrapperWidget* _wrapper = nullptr;
    QLabel* _screen = nullptr;

    // Brings the pointer into the window over the screen, away from every control. The
    // offscreen platform hands the first move into a window to the window alone, and drops a
    // move to where the pointer already is, so this takes two fresh steps.
    void _pointerEnters()
    {
        for (const QPoint at : {QPoint(3, 3), QPoint(4, 4)})
            QTest::mouseMove(_window->windowHandle(), _screen->mapTo(_window.get(), at));
    }

    // Looks up by object name and gives null when none matches. Parts that are no buttons, such as
    // "title" or "titleBar", are found through part() alone.
    QAbstractButton* button(const QString& name) const { return _wrapper->findChild<QAbstractButton*>(name); }
    QWidget* part(const QString& name) const { return _wrapper->findChild<QWidget*>(name); }

private slots:
    // A frameless window at a known place with one screen under the bar.
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->setWindowFlag(Qt::FramelessWindowHint);
        _screen = new QLabel(QStringLiteral("고객 알림"));
        // No parent is passed here; adding the wrapper to the layout below puts it, with the
        // screen inside, under the window.
        _wrapper = new TitleBarWrapperWidget(_screen);
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_wrapper);
        _window->setGeometry(100, 120, 486, 647);
        _window->show();
        // Pointer moves and grabs need a window that is really on show, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void cleanup() { _window.reset(); }

    void cellsTakeTheirColourUnderThePointer_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("hovered");
        QTest::newRow("minimise") << QStringList{"minimize"} << "minimize";
        QTest::newRow("maximise") << QStringList{"maximize"} << "maximize";
        QTest::newRow("close") << QStringList{"close"} << "close";
        // Leaves one cell for another without a stop on neutral ground: a missed leave would keep
        // "minimize" grey.
        QTest::newRow("minimise straight onto close") << QStringList{"minimize", "close"} << "close";
        // The empty name equals no cell, so three false flags and three white cells are expected.
        QTest::newRow("close, then off to the title") << QStringList{"close", "title"} << "";
    }

    void cellsTakeTheirColourUnderThePointer()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, hovered);
        _pointerEnters();
        for (const QString& name : path)
            movePointerTo(part(name));

        // Flags and pixels are checked apart, since a flag can be right while the cell was not
        // repainted. For "close" this expects light red there and white on the other two.
        QCOMPARE(_wrapper->isMinimizeHovered(), hovered == QLatin1String("minimize"));
        QCOMPARE(_wrapper->isMaximizeHovered(), hovered == QLatin1String("maximize"));
        QCOMPARE(_wrapper->isCloseHovered(), hovered == QLatin1String("close"));
        QCOMPARE(cellColour(_wrapper, button("minimize")), hovered == QLatin1String("minimize") ? grey : white);
        QCOMPARE(cellColour(_wrapper, button("maximize")), hovered == QLatin1String("maximize") ? grey : white);
        QCOMPARE(cellColour(_wrapper, button("close")), hovered == QLatin1String("close") ? lightRed : white);
    }

    // The window buttons show glyphs only; a screen reader says these names.
    void windowButtonsAreNamed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("minimise") << "minimize"
                                  << "최소화";
        QTest::newRow("maximise") << "maximize"
                                  << "최대화";
        QTest::newRow("close") << "close"
                               << "닫기";
    }

    void windowButtonsAreNamed()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        // The fetched column is also called `button` and hides the method, hence `this->`.
        QCOMPARE(accessibleName(this->button(button)), name);
        QCOMPARE(unnamedControls(_wrapper), QStringList());
    }

    void maximiseTwiceReturnsToTheFormerGeometry()
    {
        const QRect former = _window->geometry();
        QTest::mouseClick(button("maximize"), Qt::LeftButton);
        QTRY_VERIFY(_window->isMaximized());
        QTest::mouseClick(button("maximize"), Qt::LeftButton);
        QTRY_VERIFY(!_window->isMaximized());
        // Waits again, as the geometry may settle later than the maximised flag.
        QTRY_COMPARE(_window->geometry(), former);
    }

    void minimiseMinimisesAndCloseOnlyHides()
    {
        QTest::mouseClick(button("minimize"), Qt::LeftButton);
        QTRY_VERIFY(_window->isMinimized());
        _window->showNormal();

        // The spies exist before the click, so a signal sent during the click itself is counted.
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        WindowService::setTrayAvailableCheck([] { return true; });
        QTest::mouseClick(button("close"), Qt::LeftButton);
        QTRY_VERIFY(!_window->isVisible());
        // A quit that was posted rather than sent gets its turn before the counts are compared
        // with zero.
        QCoreApplication::processEvents();
        QCOMPARE(quitting.size(), 0);
        QCOMPARE(lastClosed.size(), 0);
        QCOMPARE(_wrapper->child(), _screen);
    }

    void withoutATrayCloseMinimisesUntilOneAppears()
    {
        bool hasTray = false;
        WindowService::setTrayAvailableCheck([&hasTray] { return hasTray; });
        QTest::mouseClick(button("close"), Qt::LeftButton);
        // Nothing could bring a hidden window back: it stays in the taskbar instead.
        QTRY_VERIFY(_window->isMinimized());
        // Qt counts a minimised window as visible, which tells this outcome from a hidden one.
        QVERIFY(_window->isVisible());

        _window->showNormal();
        hasTray = true;
        QTest::mouseClick(button("close"), Qt::LeftButton);
        QTRY_VERIFY(!_window->isVisible());
        // The check above refers to a local of this method, so one without captures replaces it
        // before the method returns.
        WindowService::setTrayAvailableCheck([] { return true; });
    }

    void dragOnTheBarMovesTheWindow_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::newRow("title") << "title";
        QTest::newRow("icon") << "icon";
        // Has no centre free to press. The test takes the midpoint between its neighbours: a title
        // ending at x 200 and a button starting at 350 give 275.
        QTest::newRow("free space of the bar") << "titleBar";
    }

    void dragOnTheBarMovesTheWindow()
    {
        QFETCH(QString, handle);
        QWidget* grip = part(handle);
        // The free space of the bar lies between the title and the buttons.
        const QPoint at = handle == QLatin1String("titleBar")
                              ? QPoint((part("title")->geometry().right() + button("minimize")->geometry().left()) / 2, grip->height() / 2)
                              : grip->rect().center();
        const QPoint start = _window->pos();

        // Offscreen has no system move, so this exercises the bar's own fallback.
        QTest::mousePress(grip, Qt::LeftButton, {}, at);
        // Positions are local to the grip, so the offset of (30, 20) is also the distance the
        // window must travel.
        QTest::mouseMove(grip, at + QPoint(30, 20));
        QTest::mouseRelease(grip, Qt::LeftButton, {}, at + QPoint(30, 20));
        QTRY_COMPARE(_window->pos(), start + QPoint(30, 20));

        // A double click does nothing: no maximise, no move.
        QTest::mouseDClick(grip, Qt::LeftButton, {}, grip->rect().center());
        QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->rect().center());
        // Lets a delayed move or state change arrive, as the two checks below expect that nothing
        // happened.
        QCoreApplication::processEvents();
        QVERIFY(!_window->isMaximized());
        QCOMPARE(_window->pos(), start + QPoint(30, 20));
    }

    void hoverButtonLightsOnlyWhenEnabledAndAlwaysRuns_data()
    {
        QTest::addColumn<bool>("isHoverEnabled");
        QTest::newRow("hover enabled") << true;
        QTest::newRow("hover disabled") << false;
    }

    void hoverButtonLightsOnlyWhenEnabledAndAlwaysRuns()
    {
        QFETCH(bool, isHoverEnabled);
        int presses = 0;
        auto* button = new HoverButton(
            QStringLiteral("로그아웃"), [&presses] { ++presses; }, isHoverEnabled);
        _screen->setLayout(new QVBoxLayout);
        _screen->layout()->addWidget(button);
        QTRY_VERIFY(button->isVisible());
        // The button fills the width the layout leaves: a label 486 wide with margins of 9 on both
        // sides would give 468.
        QCOMPARE(button->width(),
                 _screen->contentsRect().width() - _screen->layout()->contentsMargins().left() - _screen->layout()->contentsMargins().right());

        _pointerEnters();
        movePointerTo(button);
        // With hover disabled the pointer is over the button all the same, yet flag and colour
        // must stay as they were.
        QCOMPARE(button->isHovered(), isHoverEnabled);
        QCOMPARE(cellColour(_wrapper, button), isHoverEnabled ? grey : white);

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(presses, 1);

        movePointerTo(part("title"));
        QVERIFY(!button->isHovered());
        QCOMPARE(cellColour(_wrapper, button), white);
    }
};

TOVANEL_TEST_MAIN(TestTitleBar)
#include "test_title_bar.moc"
