#pragma once

#include "admin/service/management_service.h"
#include "core/json.h"
#include "payments/official_service_admin.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace payments {

class AdminActionRunner;

// The management terminal's panel of the site's hosted AI services, on three tabs: the model
// service (its editor, over the administrator session), the speech service (two voice sources,
// languages, the Fish Audio voice, models and key, and a live check) and the daily call counts.
// Opens on the speech tab and reads it at once.
class OfficialServicesManager : public QWidget
{
    Q_OBJECT

public:
    using OnNavigate = std::function<void(const QString &path)>;

    OfficialServicesManager(admin::ManagementService api, OnNavigate onNavigate, QWidget *parent = nullptr);
    ~OfficialServicesManager() override;

    AdminActionRunner &runner() const { return *m_runner; }
    const QString &section() const { return m_section; }
    const QString &engine() const { return m_engine; }
    const QString &account() const { return m_account; }
    const core::Json &speech() const { return m_speech; }
    // The copy the speech tab edits: the primary source's for "default", else Fish Audio's.
    core::Json &draft() { return m_engine == u"default" ? m_primary : m_fish; }
    const core::Json &fish() const { return m_fish; }
    const core::Json &usage() const { return m_usage; }
    int days() const { return m_days; }
    QLineEdit *fishKey() const { return m_fishKey; }
    QLineEdit *voice() const { return m_voice; }
    QLineEdit *endDate() const { return m_end; }
    // The model tab's editor, null until the account is known.
    OfficialServiceAdmin *editor() const { return m_editor; }

    // Chooses a tab (the current one too) and reads it.
    QCoro::Task<void> chooseSection(QString section);
    void chooseEngine(const QString &engine);
    QCoro::Task<void> chooseDays(int days);
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QCoro::Task<void> checkSources();
    void chooseDefaultModel(const QString &model);
    void toggleOffered(const QString &model, bool offered);

private:
    QCoro::Task<void> loadStep(qint64 generation);
    QCoro::Task<void> saveStep(qint64 generation, core::Json body);
    QCoro::Task<void> checkStep(qint64 generation);
    void apply(const core::Json &speech);
    void render();
    QWidget *speechView();
    QWidget *statisticsView();
    void placeEditor(QVBoxLayout *layout);

    admin::ManagementService m_api;
    OnNavigate m_onNavigate;
    AdminActionRunner *m_runner;
    QString m_section = QStringLiteral("tts");
    QString m_engine = QStringLiteral("default");
    QString m_account;
    core::Json m_speech = core::Json::object();
    core::Json m_primary = core::Json::object();
    core::Json m_fish = core::Json::object();
    core::Json m_status = core::Json::object();
    core::Json m_usage = core::Json::object();
    int m_days = 30;
    QLineEdit *m_fishKey;
    QLineEdit *m_voice;
    QLineEdit *m_end;
    QPointer<OfficialServiceAdmin> m_editor;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace payments
