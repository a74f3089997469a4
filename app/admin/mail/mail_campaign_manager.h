#pragma once

#include "admin/mail/mail_campaign_state.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace core {
class WindowLifecycle;
}

namespace admin {

// The mail campaigns panel of the management page: recipients, the mail, its preview and
// sending, the campaigns' progress and one campaign's delivery detail, in one card. The text
// fields are built once and never rebuilt, so a progress poll never takes the focus away.
class MailCampaignManager : public QWidget
{
    Q_OBJECT

public:
    // Requests go through service (the administrator's); lifecycle (else the application's)
    // pauses the progress poll in the background.
    explicit MailCampaignManager(ManagementService service, QWidget *parent = nullptr,
                                 core::WindowLifecycle *lifecycle = nullptr,
                                 std::chrono::milliseconds pollInterval = MailCampaignState::kPollInterval);
    ~MailCampaignManager() override;

    MailCampaignState &state() const { return *m_state; }

private:
    void redraw();
    void act(QCoro::Task<void> task);
    QWidget *modeChips();
    QWidget *recipientRow(const core::Json &user);
    QWidget *pages(int current, int total, std::function<QCoro::Task<void>(int)> go, const QString &name);
    QWidget *selectedGroup();
    QWidget *campaignBlock(const core::Json &campaign);
    QWidget *detailBlock();

    MailCampaignState *m_state = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_channel = nullptr;
    QVBoxLayout *m_modeHolder = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_role = nullptr;
    QPushButton *m_searchButton = nullptr;
    QLabel *m_matches = nullptr;
    QLabel *m_filteredNote = nullptr;
    QVBoxLayout *m_recipients = nullptr;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QLineEdit *m_actionUrl = nullptr;
    QLineEdit *m_actionLabel = nullptr;
    QPushButton *m_prepare = nullptr;
    QPushButton *m_reload = nullptr;
    QVBoxLayout *m_campaigns = nullptr;
    bool m_selectedOpen = false;
};

} // namespace admin
