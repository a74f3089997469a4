#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace core {
class Session;
}

namespace site_pages {

// What "/apply" shows and sends: the copy asset, the account's standing for the closed test
// (GET "/api/play-testing"), the three form fields with their two confirmations, and the
// application (POST "/api/play-testing"). A new scope (account or site) empties the form and
// reads the standing again; a result that a newer request or the page's end overtook is dropped.
class PlayApplyState : public QObject
{
    Q_OBJECT

public:
    static constexpr int kEmailMaxLength = 254;
    static constexpr int kDeviceMaxLength = 80;
    static constexpr int kVersionMaxLength = 40;

    explicit PlayApplyState(core::Session &controller, QObject *parent = nullptr);
    ~PlayApplyState() override;

    // Starts listening to the controller, reads the copy and loads the standing.
    void start();

    // The copy language for a site language: "zh" for Chinese or none, "en" for every other.
    static QString copyLanguage(const QString &siteLanguage);
    // The trimmed address has one "@" part and a dot in its domain, without blanks.
    static bool emailValid(const QString &email);

    // The join link is an https address on the store's web host, without user information.
    static bool joinable(const QString &joinUrl, const QString &storeHost);

    // The decoded copy asset (empty until read); copy() is one language's part of it.
    const core::Json &words() const { return m_words; }
    core::Json copy(const QString &language) const;
    const core::Json &policy() const;
    const core::Json &data() const { return m_data; }
    bool registrationOpen() const;
    bool busy() const { return m_busy; }
    bool eligible() const { return m_eligible; }
    bool consent() const { return m_consent; }
    bool submitted() const { return m_submitted; }
    const QString &error() const { return m_error; }
    // The last submission was refused for its e-mail address (the field shows emailHelp).
    bool emailRefused() const { return m_emailRefused; }
    const QString &email() const { return m_email; }
    const QString &device() const { return m_device; }
    const QString &version() const { return m_version; }
    // The submit button is enabled.
    bool canSubmit() const { return m_eligible && m_consent && !m_busy; }
    // The application body in the site's field order.
    core::Json applicationBody() const;

    // Typing: kept without announcing (the field that reports it already shows it).
    void setEmail(const QString &text) { m_email = text; }
    void setDevice(const QString &text) { m_device = text; }
    void setVersion(const QString &text) { m_version = text; }
    void setEligible(bool on);
    void setConsent(bool on);

    QCoro::Task<void> load();
    QCoro::Task<void> submit();

signals:
    void changed();
    // The fields were emptied (a new scope).
    void fieldsReplaced();
    // The application was accepted.
    void accepted();

private:
    void ownerChanged();

    core::Session &m_controller;
    core::Json m_words = core::Json::object();
    core::Json m_data = core::Json::object();
    QString m_email;
    QString m_device;
    QString m_version;
    QString m_error;
    QString m_scope;
    bool m_busy = false;
    bool m_eligible = false;
    bool m_consent = false;
    bool m_submitted = false;
    bool m_emailRefused = false;
    int m_generation = 0;
};

} // namespace site_pages
