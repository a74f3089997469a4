#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace settings {

class RowButton;

// The editor of the model runtime overrides (the option "runtimeConfig") for the current chat
// endpoint and model, on two layers: the provider's defaults and the current model's own. It
// stores nothing: every accepted change hands the whole normalised configuration to onChanged,
// and the owner calls rebuild() after its own refresh.
class ModelRuntimePanel final : public QWidget
{
    Q_OBJECT

public:
    using Settings = std::function<core::RoomSettings()>;
    using Changed = std::function<void(const core::Json &runtimeConfig)>;

    ModelRuntimePanel(Settings settings, Changed onChanged, QWidget *parent = nullptr);

    // Shows the state of the current settings again.
    void rebuild();

    bool expanded() const;
    void setExpanded(bool expanded);
    bool currentModel() const { return m_currentModel; }
    void setCurrentModel(bool currentModel);

    // Sets (or with null or "inherit" removes) one entry of the selected layer: section is
    // "parameters", "mappings" or "capabilities". Throws core::ApiFailure with the reason a value
    // is refused; then nothing changes.
    void update(const QString &section, const QString &name, const core::Json &value);
    // Opens the number dialog of a number parameter; completes when it closes.
    QCoro::Task<void> edit(QString name);

private:
    QWidget *parameterRows(const QString &name);
    QComboBox *selector(const QString &objectName, const QList<QPair<QString, QString>> &entries,
                        const QString &current, std::function<void(const QString &)> chosen, QWidget *parent);

    Settings m_settings;
    Changed m_onChanged;
    bool m_currentModel = true;
    QString m_shown;
    RowButton *m_header = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_providerLayer = nullptr;
    QPushButton *m_modelLayer = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};

} // namespace settings
