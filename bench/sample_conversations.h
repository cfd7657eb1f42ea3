#pragma once

#include "models/notification_model.h"
#include "platform/toast.h"
#include "services/alert_center.h"
#include "services/connection_state.h"
#include "services/local_storage_service.h"
#include "services/notification_settings.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>

// Conversations and real-time payloads the benchmarks feed the list with.

// Toasts would reach the desktop; the benchmarks measure the list, not the notification server.
class SilentToast : public Toast {
public:
    QCoro::Task<> show(ToastMessage) override { co_return; }
    QCoro::Task<> withdraw(QString, QString) override { co_return; }
    void withdrawAll() override {}
};

// The program's alerting rules with a toast of the benchmark's choosing.
inline std::shared_ptr<AlertCenter> alertsFor(WindowService& window, ConnectionState& connection,
                                              const std::shared_ptr<LocalStorageService>& storage,
                                              std::unique_ptr<Toast> toast = std::make_unique<SilentToast>())
{
    return std::make_shared<AlertCenter>(window, connection, std::move(toast), std::make_shared<NotificationSettings>(storage->store()));
}

inline std::shared_ptr<NotificationModel> makeRow(qint64 index)
{
    // Texts of one, two and three or more lines, as a real list mixes them.
    static const QStringList texts{
        QStringLiteral("안녕하세요. 매물 아직 있나요?"),
        QStringLiteral("주차는 몇 대까지 가능한지, 관리비에 포함되는 항목이 무엇인지 알고 싶습니다. 방문 가능한 시간도 알려주세요."),
        QStringLiteral("반려동물도 함께 살 수 있는지 궁금해요. 이번 주말에 방문해서 직접 보고 싶은데 토요일 오후 2시쯤 괜찮으실까요? "
                       "그리고 전세 대출이 가능한 집인지도 확인 부탁드립니다.")};
    auto message = std::make_shared<LastChatContentDto>(
        LastChatContentDto{index, 5000 + index, QStringLiteral("고객 %1").arg(index), 1001, 10000 + index, 1, 0, 0,
                           texts[index % texts.size()] + QString::number(index), false, 1765000000000 + index});
    return std::make_shared<NotificationModel>(
        NotificationModel{index, std::move(message), index % 3, QStringLiteral("consulting/%1").arg(index)});
}

inline QJsonObject payloadFor(const NotificationModel& row, qint64 serial)
{
    return {{"id", serial},
            {"consultingId", row.lastChatContentDto->consultingId},
            {"consultingDetailId", 1},
            {"contractId", 2},
            {"contents", QStringLiteral("새 메시지 %1").arg(serial)},
            {"type", 1},
            {"state", 0},
            {"confirm", 0},
            {"createdAt", 1765000000000 + serial},
            {"sender", QJsonObject{{"id", 1}, {"name", "고객"}}},
            {"linkUrl", "consulting/x"}};
}
