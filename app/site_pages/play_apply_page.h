#pragma once

#include "core/json.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
class SiteLabel;
}

namespace site_pages {

class PlayApplyState;

// "/apply": the application for the closed test of the Android edition, with the joining
// guide, what to test, questions and answers and how the data is used. Chinese readers get the
// Chinese copy, everyone else the English one.
class PlayApplyPage : public QWidget
{
    Q_OBJECT

public:
    PlayApplyPage(core::AppContext &context, core::Session &controller,
                  std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);
    ~PlayApplyPage() override;

    PlayApplyState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // Scrolls a section ("apply", "guide", "testing", "faq", "dataUse") into view.
    void jump(const QString &section);

private:
    void build();
    void refresh();
    QWidget *buildForm();
    QWidget *guideSection();
    QWidget *testingSection();
    QWidget *faqSection();
    QWidget *dataSection();
    QString t(const char *key) const;
    void navigate(const QString &path) const;
    void feedback();
    QPushButton *button(const QString &text, int kind, const QString &name, std::function<void()> action);

    core::AppContext &m_context;
    core::Session &m_controller;
    std::function<void(const QString &)> m_onNavigate;
    PlayApplyState *m_state = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    core::Json m_copy = core::Json::object();
    QString m_language;
    QHash<QString, QPointer<QWidget>> m_sections;
    QPointer<QWidget> m_applySlot;
    // The form outlives the apply section's rebuilds, so typing survives them.
    QPointer<QWidget> m_form;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_device = nullptr;
    QLineEdit *m_version = nullptr;
    site_shell::SiteLabel *m_emailHelp = nullptr;
    QCheckBox *m_eligible = nullptr;
    QCheckBox *m_consent = nullptr;
    QPushButton *m_submit = nullptr;
    QPointer<QPushButton> m_join;
};

} // namespace site_pages
