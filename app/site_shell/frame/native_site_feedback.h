#pragma once

#include "core/appearance/site_card.h"

#include <functional>

class QLabel;
class QPushButton;

namespace site_shell {

class SiteLabel;

// An inline status card: an information mark in the accent colour (an error mark in the
// theme's error colour), the message, and "重试" when a retry is given.
class NativeSiteFeedback : public core::SiteCard
{
    Q_OBJECT

public:
    NativeSiteFeedback(const QString &message, bool error = false, std::function<void()> retry = {},
                       QWidget *parent = nullptr);

    bool isError() const { return m_error; }
    QLabel *messageLabel() const { return m_message; }
    // nullptr without a retry.
    QPushButton *retryButton() const { return m_retry; }

private:
    bool m_error;
    QLabel *m_message;
    QPushButton *m_retry = nullptr;
};

// The status card of a page (see NativeSiteFeedback).
NativeSiteFeedback *nativeSiteFeedback(const QString &message, bool error = false, std::function<void()> retry = {});

} // namespace site_shell
