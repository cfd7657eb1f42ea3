/*
 * Runs one update per event: publishes loading, hands the configured path and required version to
 * the updater, then either ends the program or publishes a failure text. Exceptions become a
 * failure state too.
 */
#include "viewmodels/update_view_model.h"

#include "core/console.h"
#include "core/service_locator.h"
#include "platform/end_process.h"
#include "services/remote_config_service.h"

#include <QPointer>

UpdateViewModel::UpdateViewModel(std::shared_ptr<UpdaterService> updaterService, EndProgram endProgram, QObject* parent)
    : ViewModel(UpdateState::initial(), parent),
      _updaterService(std::move(updaterService)),
      _endProgram(endProgram ? std::move(endProgram) : EndProgram([] { endProcessNow(0); }))
{
    onAsync<UpdateEvent>([this](UpdateEvent event) { return _onUpdate(event); });
}

QCoro::Task<> UpdateViewModel::_onUpdate(UpdateEvent)
{
    // The view model may be deleted during the wait; self is then null and no member may be
    // touched.
    QPointer self(this);
    publish(UpdateState::loading());
    try {
        const auto document = ServiceLocator::instance().get<RemoteConfigService>()->configData();
        const QString downloadPath = document.downloadPath;
        const QString requiredVersion = document.requiredVersion;
        // The local copy keeps the updater alive while its coroutine is suspended, even if this
        // view model goes.
        const auto updater = _updaterService;
        const UpdateStatus result = co_await updater->update(downloadPath, requiredVersion);
        if (!self)
            co_return;
        switch (result) {
        case UpdateStatus::done:
            _endProgram();
            break;
        case UpdateStatus::canceled:
            publish(UpdateState::failure(QStringLiteral("업데이트 취소:\n설치하기를 취소하였습니다.")));
            break;
        // Every status but done and canceled counts as an error.
        default:
            publish(UpdateState::failure(QStringLiteral("업데이트 실패: 오류가 발생했습니다.")));
            break;
        }
    } catch (...) {
        if (self)
            publish(UpdateState::failure(QStringLiteral("업데이트 중 오류 발생: ") + failureText(std::current_exception())));
    }
}
