#pragma once

#include <QWidget>

// Shown instead of every route when start-up could not open local storage: nothing the agent
// does could be kept, so the screen says so and asks for a restart.
class StartFailureView : public QWidget {
    Q_OBJECT
public:
    static inline const QString message =
        QStringLiteral("저장 공간을 열 수 없어 토바넬 PC알림을 시작하지 못했습니다.\n프로그램을 종료한 뒤 다시 실행해 주세요.");

    explicit StartFailureView(QWidget* parent = nullptr);
};
