#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>

#include <functional>

// The installed version in small grey-blue text, e.g. "1.0.3". Empty until the version is
// known: it is asked for once, when the display is first shown.
class VersionDisplay : public QLabel {
    Q_OBJECT
public:
    using VersionSource = std::function<QCoro::Task<QString>()>;

    // Without a source the package information of the running program answers.
    explicit VersionDisplay(QWidget* parent = nullptr, VersionSource fetchVersion = {});

    const QString& versionText() const { return _versionText; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _fetchVersion();

    VersionSource _source;
    QString _versionText;
    bool _isFetchStarted = false;
};
