#pragma once

#include "core/view_model.h"
#include "services/updater_service.h"

#include <functional>
#include <memory>
#include <optional>

struct UpdateState {
    UpdateStatus status = UpdateStatus::initial;
    std::optional<QString> message;  // shown under the button when the update failed

    static UpdateState initial() { return {UpdateStatus::initial, std::nullopt}; }
    static UpdateState loading() { return {UpdateStatus::loading, std::nullopt}; }
    static UpdateState failure(QString text) { return {UpdateStatus::failed, std::move(text)}; }
};

struct UpdateEvent {};

// Behind the update screen: downloads, verifies and runs the new installer, and ends the
// program once it has installed.
class UpdateViewModel : public ViewModel<UpdateState, UpdateEvent> {
public:
    // Ends the program after a successful installation; tests hand in their own.
    using EndProgram = std::function<void()>;

    explicit UpdateViewModel(std::shared_ptr<UpdaterService> updaterService, EndProgram endProgram = {}, QObject* parent = nullptr);

private:
    QCoro::Task<> _onUpdate(UpdateEvent event);

    std::shared_ptr<UpdaterService> _updaterService;
    EndProgram _endProgram;
};
