#pragma once

#include "core/json.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace providers {

// The prices of DeepSeek's tools and the reservation of one chat request for a model of the
// site's official model service, as one small Chinese paragraph (in every interface language).
// Shows nothing for a model record without "tools_price".
class DeepseekTariff : public QWidget
{
    Q_OBJECT

public:
    // model: one model record of the official dashboard.
    explicit DeepseekTariff(core::Json model, QWidget *parent = nullptr);

    // The yuan text of the rate under key of "tools_price"."rates" ("search", "ocr_pages",
    // "asr_seconds") times multiplier: numerator × multiplier ÷ denominator atoms, exact at any
    // size and cut toward zero; "—" for a missing rate, a part that is no integer or a
    // denominator below 1.
    QString rate(const QString &key, qint64 multiplier = 1) const;
    // The paragraph shown, "" when the view shows nothing.
    QString text() const;

private:
    core::Json m_model;
    QLabel *m_paragraph = nullptr;
};

} // namespace providers
