/*
 * Turns the tool prices of one model record into a single paragraph of yuan amounts. The
 * constructor builds the text once, taking each price from rate() and the reservation from
 * reservationText(). Without an object under "tools_price" it stops before creating the label, and
 * text() then gives an empty string. Rates are computed with integers of unlimited size, so
 * neither long digit strings nor the hourly multiplier can overflow.
 */
#include "providers/deepseek_views/deepseek_tariff.h"

#include "core/failures.h"
#include "payments/official_service.h"

#include <QLabel>
#include <QVBoxLayout>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

namespace providers {
namespace {

using core::Json;
using boost::multiprecision::cpp_int;

const QString kUnknown = QStringLiteral("—");
constexpr qint64 kSecondsPerHour = 3600;

// An integer of any size written in decimal, with an optional sign; nothing for anything else.
std::optional<cpp_int> integerOf(const Json &value)
{
    const std::string text = core::jsonScalarUtf8(value);
    const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // True for an empty text (0 == 0) and for a lone sign (1 == 1), neither of which has a digit
    // to parse.
    if (text.size() == digits)
        return std::nullopt;
    for (size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    // A leading plus is cut off before parsing, so "+25" is parsed as "25"; a minus stays as the
    // sign.
    return cpp_int(text[0] == '+' ? text.substr(1) : text);
}

// The yuan text of the reservation; a value that is no whole number of atoms shows as unknown
// instead of failing the whole view.
QString reservationText(const Json &model)
{
    try {
        return payments::moneyAtoms(core::jsonMember(model, "reservation_atoms"));
    } catch (const core::ApiFailure &) {
        return kUnknown;
    }
}

} // namespace

DeepseekTariff::DeepseekTariff(Json model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The parameter was moved into m_model, so from here on the record must be read from the
    // member.
    if (!core::jsonMember(m_model, "tools_price").is_object())
        return;
    m_paragraph = new QLabel(this);
    m_paragraph->setObjectName(QStringLiteral("deepseekTariff"));
    m_paragraph->setTextFormat(Qt::PlainText);
    m_paragraph->setWordWrap(true);
    QFont small = m_paragraph->font();
    small.setPointSizeF(small.pointSizeF() * 0.86);
    m_paragraph->setFont(small);
    m_paragraph->setText(QStringLiteral("搜索与阅读链接 ¥") + rate(QStringLiteral("search"))
                         + QStringLiteral("/次 · OCR 与文件解析 ¥") + rate(QStringLiteral("ocr_pages"))
                         + QStringLiteral("/页 · 语音识别 ¥") + rate(QStringLiteral("asr_seconds"), kSecondsPerHour)
                         + QStringLiteral("/小时。\n聊天请求预留 ¥") + reservationText(m_model)
                         + QStringLiteral("；按实际用量结算并释放余款。多步思考按整轮累计计费，用量不完整时转入待核对。"));
    layout->addWidget(m_paragraph);
}

// Multiplies before dividing to keep the fraction of a small rate: 5/7 atoms per second over 3600
// seconds is 18000 ÷ 7 = 2571 atoms, while dividing first would give 0.
QString DeepseekTariff::rate(const QString &key, qint64 multiplier) const
{
    const Json &rate = core::jsonMember(core::jsonMember(core::jsonMember(m_model, "tools_price"), "rates"),
                                        core::toUtf8(key));
    const std::optional<cpp_int> numerator = integerOf(core::jsonMember(rate, "numerator"));
    const std::optional<cpp_int> denominator = integerOf(core::jsonMember(rate, "denominator"));
    // Must come before the division, which throws on a zero denominator.
    if (!numerator || !denominator || *denominator <= 0)
        return kUnknown;
    // cpp_int division cuts toward zero, as the price must.
    const cpp_int atoms = *numerator * multiplier / *denominator;
    // Passed on as a decimal string, since the amount may exceed what a JSON integer holds.
    return payments::moneyAtoms(Json(atoms.str()));
}

QString DeepseekTariff::text() const
{
    return m_paragraph ? m_paragraph->text() : QString();
}

} // namespace providers

#include "moc_deepseek_tariff.cpp"
