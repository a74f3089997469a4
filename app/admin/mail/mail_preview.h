#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QTextBrowser>

namespace admin {

// The mail's HTML without the elements that would load or run something: images, inline frames,
// scripts, objects and embeds.
QString sanitizedMailHtml(const QString &html);

// A mail as the site will send it, read-only: nothing it names is ever loaded and its links do
// nothing.
class MailPreviewView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit MailPreviewView(QWidget *parent = nullptr);

    void setMailHtml(const QString &html);
    QVariant loadResource(int type, const QUrl &name) override;
};

// The confirmation of a previewed campaign: its recipient count, the first addresses and the
// mail. True when the administrator sends it; sending is offered only while the mail channel is
// configured.
QCoro::Task<bool> mailPreviewDialog(QWidget *parent, core::Json preview, bool configured);

// Whether to stop the rest of campaign; closing the dialog any other way answers false.
QCoro::Task<bool> stopCampaignDialog(QWidget *parent, core::Json campaign);

} // namespace admin
